// The uninstall target removes exactly what the install put in place: the
// files and the directories the install made, and nothing that was there
// before (the spooler's own filter directory stays, even when empty). Runs
// the build tree's own install rules into a temporary DESTDIR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_util.h"

namespace velfilter {
namespace {

using testing::readFile;
using testing::TempDir;

std::string buildDir() {
  const std::string binary = VELFILTER_BINARY;
  return binary.substr(0, binary.rfind('/'));
}

// Every path under root with its type, sorted.
std::string tree(const TempDir& root, const std::string& listing) {
  std::system(("cd '" + root.path() + "/root' && find . -printf '%y %p\\n' | sort > '" + listing + "'").c_str());
  return readFile(listing);
}

TEST(Install, UninstallLeavesWhatWasThereBefore) {
  TempDir dir;
  const std::string root = dir.file("root");
  ASSERT_EQ(std::system(("mkdir -p '" + root + "/usr/lib/cups/filter' '" + root + "/usr/share/man/man8' && touch '" +
                         root + "/usr/share/man/man8/other.8'").c_str()),
            0);
  const std::string before = tree(dir, dir.file("before"));

  const std::string env = "DESTDIR='" + root + "' ";
  const std::string install = env + "cmake --install '" + buildDir() + "' --prefix /usr > '" + dir.file("log") + "' 2>&1";
  // Twice: a second install over the first must not hide what the first made.
  ASSERT_EQ(std::system(install.c_str()), 0) << readFile(dir.file("log"));
  ASSERT_EQ(std::system(install.c_str()), 0) << readFile(dir.file("log"));
  const std::string installed = tree(dir, dir.file("installed"));
  for (const char* file : {"f ./usr/lib/cups/filter/velfilter\n", "f ./usr/bin/velfilter-preview\n",
                           "f ./usr/share/man/man8/velfilter.8\n", "/velmora/velmora-office.ppd\n"}) {
    EXPECT_NE(installed.find(file), std::string::npos) << file << installed;
  }

  const std::string uninstall =
      env + "cmake --build '" + buildDir() + "' --target uninstall > '" + dir.file("log") + "' 2>&1";
  ASSERT_EQ(std::system(uninstall.c_str()), 0) << readFile(dir.file("log"));
  EXPECT_EQ(tree(dir, dir.file("after")), before);

  // Nothing left to uninstall: said so, and a failure.
  EXPECT_NE(std::system(uninstall.c_str()), 0);
  EXPECT_NE(readFile(dir.file("log")).find("Nothing to uninstall"), std::string::npos) << readFile(dir.file("log"));
}

}  // namespace
}  // namespace velfilter
