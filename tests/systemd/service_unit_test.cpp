// The service unit and the spool directory's tmpfiles.d entry as systemd
// reads them, without a running systemd: systemd-analyze checks the unit
// (a copy that names the built server, since the installed path does not
// exist here) and its sandbox, systemd-tmpfiles makes the directory under a
// temporary root.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "test_util.h"

namespace velfilter {
namespace {

using testing::readFile;
using testing::sourcePath;
using testing::TempDir;
using testing::writeFile;

// Runs command with its standard output and error into log; the exit status.
int run(const std::string& command, const std::string& log) {
  const int status = std::system((command + " > '" + log + "' 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// systemd-analyze verify on unit, with the man page its Documentation= names
// found in the source tree.
int verify(const TempDir& dir, const std::string& unit, const std::string& log) {
  const std::string man = dir.file("man/man8");
  std::system(("mkdir -p '" + man + "' && cp '" + sourcePath("man/velfilter-app.8") + "' '" + man + "/'").c_str());
  return run("MANPATH='" + dir.file("man") + "' systemd-analyze verify '" + unit + "'", log);
}

// verify exits 0 on an unknown key or a value it cannot parse and only
// warns: the unit passes when it prints nothing at all.
TEST(ServiceUnit, VerifiesWithoutAWord) {
  TempDir dir;
  const std::string log = dir.file("log");
  EXPECT_EQ(verify(dir, VELFILTER_UNIT_CHECK_FILE, log), 0) << readFile(log);
  EXPECT_EQ(readFile(log), "");

  // A misspelt directive is one such warning: the check above would see it.
  const std::string misspelt = dir.file("velfilter-app.service");
  std::string text = readFile(VELFILTER_UNIT_CHECK_FILE);
  const std::size_t at = text.find("ProtectHome=");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 12, "ProtectHom=");
  writeFile(misspelt, text);
  verify(dir, misspelt, log);
  EXPECT_NE(readFile(log).find("Unknown key 'ProtectHom'"), std::string::npos) << readFile(log);
}

// systemd rates the sandbox's exposure from 0 to 10 and names the band;
// a root service with every capability kept lands in MEDIUM or worse.
TEST(ServiceUnit, SandboxRatedOkOrSafe) {
  TempDir dir;
  const std::string log = dir.file("log");
  ASSERT_EQ(run(std::string("systemd-analyze security --offline=true '") + VELFILTER_UNIT_CHECK_FILE + "'", log), 0)
      << readFile(log);
  const std::string report = readFile(log);
  const std::size_t overall = report.find("Overall exposure level");
  ASSERT_NE(overall, std::string::npos) << report;
  const std::string verdict = report.substr(overall, report.find('\n', overall) - overall);
  EXPECT_TRUE(verdict.find(" OK") != std::string::npos || verdict.find(" SAFE") != std::string::npos) << report;
}

// The server writes its spool where the unit says, the sandbox lets it write
// there, and the tmpfiles.d entry makes that directory, for root alone.
TEST(ServiceUnit, SpoolDirectoryMadeWhereTheUnitWrites) {
  const std::string spool = "/var/spool/velfilter-app";
  const std::string unit = readFile(VELFILTER_UNIT_CHECK_FILE);
  EXPECT_NE(unit.find("-o spool-directory=" + spool + " "), std::string::npos) << unit;
  const std::size_t writable = unit.find("\nReadWritePaths=");
  ASSERT_NE(writable, std::string::npos) << unit;
  const std::size_t paths = writable + 16;
  std::istringstream words(unit.substr(paths, unit.find('\n', paths) - paths));
  bool listed = false;
  for (std::string path; words >> path;) listed = listed || path == spool;
  EXPECT_TRUE(listed) << unit;

  TempDir dir;
  const std::string log = dir.file("log");
  const std::string root = dir.file("root");
  ASSERT_EQ(run("systemd-tmpfiles --root='" + root + "' --create '" + sourcePath("systemd/velfilter-app.tmpfiles") +
                    "'",
                log),
            0)
      << readFile(log);
  struct stat made {};
  ASSERT_EQ(::stat((root + spool).c_str(), &made), 0);
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  EXPECT_EQ(made.st_mode & 07777, 0700u);
  EXPECT_EQ(made.st_uid, 0u);
}

}  // namespace
}  // namespace velfilter
