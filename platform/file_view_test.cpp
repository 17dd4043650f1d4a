#include "platform/file_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace talmo {
namespace {

// The view holds the file's bytes as far as asked, and is empty wherever the caller must read
// instead: nothing asked, a pipe, a device, a file now shorter than asked.
TEST(FileViewTest, MapsRegularFilesAndLeavesTheRestToReading) {
  char pattern[] = "/tmp/talmo-fileview-XXXXXX";
  const std::string root = mkdtemp(pattern);
  std::ofstream(root + "/users.dat", std::ios::binary) << "0123456789";
  ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0600), 0);
  const struct {
    std::string path;
    size_t length;
    std::string bytes;
  } cases[] = {{root + "/users.dat", 10, "0123456789"},
               {root + "/users.dat", 4, "0123"},
               {root + "/users.dat", 11, ""},
               {root + "/users.dat", 0, ""},
               {root + "/pipe", 10, ""},
               {"/dev/zero", 4096, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.length));
    DosFile file;
    ASSERT_EQ(file.OpenHost(c.path, FileAccess::kRead), 0);
    FileView view = MapForReading(file, c.length);
    FileView moved = std::move(view);
    EXPECT_TRUE(view.Bytes().empty());  // NOLINT(bugprone-use-after-move): what a move leaves
    const std::span<const uint8_t> bytes = moved.Bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
  }
  std::filesystem::remove_all(root);
}

// Another program cutting the file short under a view: the reader ends with its message and code
// 2, not a bare bus error.
TEST(FileViewTest, FileCutShortUnderTheViewEndsWithTheMessage) {
  char pattern[] = "/tmp/talmo-fileview-XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string path = root + "/users.dat";
  std::ofstream(path, std::ios::binary) << std::string(3 * 4096, 'u');
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(errors[1], 2);
    EndOnShrunkMappedFiles("USERS.DAT was cut short while it was read\n");
    DosFile file;
    if (file.OpenHost(path, FileAccess::kRead) != 0) _exit(10);
    FileView view = MapForReading(file, 3 * 4096);
    if (view.Bytes().empty() || truncate(path.c_str(), 0) != 0) _exit(11);
    volatile uint8_t last = view.Bytes()[3 * 4096 - 1];
    _exit(last == 'u' ? 12 : 13);
  }
  close(errors[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  char text[128] = {};
  ssize_t got = read(errors[0], text, sizeof text - 1);
  close(errors[0]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(std::string(text, got > 0 ? static_cast<size_t>(got) : 0),
            "USERS.DAT was cut short while it was read\n");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace talmo
