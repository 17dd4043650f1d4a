#include "platform/file_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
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
    EXPECT_TRUE(view.Bytes().empty());
    const std::span<const uint8_t> bytes = moved.Bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace talmo
