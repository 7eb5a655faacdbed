// The uninstall target removes exactly what the install put in place: the
// files and the directories the install made, and nothing that was there
// before (the spooler's own filter directory and /etc/pam.d stay, even when
// empty). Runs the build tree's own install rules into a temporary DESTDIR.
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
std::string tree(const std::string& root, const std::string& listing) {
  std::system(("cd '" + root + "' && find . -printf '%y %p\\n' | sort > '" + listing + "'").c_str());
  return readFile(listing);
}

// Installs the build tree into root with DESTDIR (bounded in time, so that a
// walk that never ends fails the test), or uninstalls it from there.
std::string installCommand(const std::string& root, const std::string& log) {
  return "DESTDIR='" + root + "' timeout 120 cmake --install '" + buildDir() + "' --prefix /usr > '" + log +
         "' 2>&1";
}
std::string uninstallCommand(const std::string& root, const std::string& log) {
  return "DESTDIR='" + root + "' timeout 120 cmake --build '" + buildDir() + "' --target uninstall > '" + log +
         "' 2>&1";
}

const char* const kInstalledFiles[] = {
    "f ./usr/lib/cups/filter/velfilter\n", "f ./usr/bin/velfilter-preview\n", "f ./usr/share/man/man8/velfilter.8\n",
    "/velmora/velmora-office.ppd\n",
#ifdef VELFILTER_APP_BUILT
    // The Printer Application and its service.
    "f ./usr/sbin/velfilter-app\n", "f ./usr/lib/systemd/system/velfilter-app.service\n",
    "f ./usr/lib/tmpfiles.d/velfilter-app.conf\n", "f ./etc/pam.d/velfilter-app\n",
    "f ./usr/share/man/man8/velfilter-app.8\n",
#endif
};

#ifdef VELFILTER_APP_BUILT
// The unit is made as the install runs: it names the server where this
// install put it, whatever prefix the build was configured with.
void expectUnitStartsInstalledServer(const std::string& root) {
  const std::string unit = readFile(root + "/usr/lib/systemd/system/velfilter-app.service");
  EXPECT_NE(unit.find("\nExecStart=/usr/sbin/velfilter-app server "), std::string::npos) << unit;
}
#else
void expectUnitStartsInstalledServer(const std::string&) {}
#endif

// One test for both cases: they share the build tree's install manifest.
TEST(Install, UninstallLeavesWhatWasThereBefore) {
  TempDir dir;
  const std::string root = dir.file("root");
  const std::string log = dir.file("log");
  ASSERT_EQ(std::system(("mkdir -p '" + root + "/usr/lib/cups/filter' '" + root + "/usr/share/man/man8' '" + root +
                         "/etc/pam.d' && touch '" + root + "/usr/share/man/man8/other.8'")
                            .c_str()),
            0);
  const std::string before = tree(root, dir.file("before"));

  // Twice: a second install over the first must not hide what the first made.
  ASSERT_EQ(std::system(installCommand(root, log).c_str()), 0) << readFile(log);
  ASSERT_EQ(std::system(installCommand(root, log).c_str()), 0) << readFile(log);
  const std::string installed = tree(root, dir.file("installed"));
  for (const char* file : kInstalledFiles) EXPECT_NE(installed.find(file), std::string::npos) << file << installed;
  expectUnitStartsInstalledServer(root);

  ASSERT_EQ(std::system(uninstallCommand(root, log).c_str()), 0) << readFile(log);
  EXPECT_EQ(tree(root, dir.file("after")), before);

  // Nothing left to uninstall: said so, and a failure.
  EXPECT_NE(std::system(uninstallCommand(root, log).c_str()), 0);
  EXPECT_NE(readFile(log).find("Nothing to uninstall"), std::string::npos) << readFile(log);

  // A package build's DESTDIR does not exist yet: the install makes it, and
  // the uninstall takes away everything under it but leaves the DESTDIR,
  // which is the packager's.
  const std::string fresh = dir.file("fresh/x");
  ASSERT_EQ(std::system(installCommand(fresh, log).c_str()), 0) << readFile(log);
  const std::string freshInstalled = tree(fresh, dir.file("fresh-installed"));
  for (const char* file : kInstalledFiles) {
    EXPECT_NE(freshInstalled.find(file), std::string::npos) << file << freshInstalled;
  }
  ASSERT_EQ(std::system(uninstallCommand(fresh, log).c_str()), 0) << readFile(log);
  EXPECT_EQ(tree(fresh, dir.file("fresh-after")), "d .\n");
}

}  // namespace
}  // namespace velfilter
