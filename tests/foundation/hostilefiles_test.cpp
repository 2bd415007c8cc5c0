// Settings and property files as an administrator's mistakes or a hostile writer leave them: keys
// too deep or too long, very wide keys, huge files, FIFOs and devices, symbolic links, read-only
// directories and writes that fail halfway. Each row shows what is read, what a write does, and
// that nothing is lost: a refused or failed write leaves the file as it was and no temporary file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/registry.h"
#include "testenv.h"
#include "testutil.h"
#include "vrnk/properties.h"
#include "vrnk/props.h"

namespace reg = platform::registry;
using testenv::Op;

namespace {

// Puts difficult files before CProps, CProperties and CPropertiesSet, using one table of rows for
// settings and one for properties. Each row's make function builds a file in a fresh directory and
// may arm faults. The loop then records the path and the directory listing, reads the file, and
// attempts a write with the faults installed. Finally a new object reads the file again: after
// success it must see the change, after failure the old state, and the snapshot must match.
const std::string kSettings =
    "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvorn\\Varnisk Server\\Parameters]\r\n"
    "\"PortMin\"=dword:000004d2\r\n";  // 1234
constexpr int kStoredPort = 1234;
// Differs from both the stored 1234 and the written 4321, so the port that is read tells which
// source it came from.
constexpr int kDefaultPort = 8889;

// A key `levels` deep below HKEY_LOCAL_MACHINE, each level named `name`.
std::string deepKey(size_t levels, const std::string& name = "k") {
  // Two levels give [HKEY_LOCAL_MACHINE\k\k] and a line end; zero levels give the root key alone.
  std::string line = "[HKEY_LOCAL_MACHINE";
  for (size_t i = 0; i < levels; ++i) line += "\\" + name;
  return line + "]\r\n";
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character further on, so overlapping matches would count separately;
  // the patterns used here cannot overlap themselves.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  // lstat describes a symbolic link itself, which lets the checks tell a kept link from one
  // replaced by a regular file.
  EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
  return st;
}

class HostileFiles : public TempDirTest {
 protected:
  void SetUp() override {
    // A read that waits on a FIFO or a device would hang the test: end it instead.
    alarm(60);
  }
  void TearDown() override {
    // Cancels the pending alarm, which would otherwise end the process during a later test.
    alarm(0);
    unsetenv("VRNK_REGISTRY");
    // The rows leave read-only directories behind: their rights come back so that the fixture
    // can remove everything.
    EXPECT_EQ(0, std::system(("chmod -R u+rwx '" + dir.string() + "'").c_str()));
  }

  // A new, empty directory for one row.
  std::string rowDirectory() {
    // Rows get the names 1, 2 and so on. mkdir fails on an existing name, so no row can start with
    // another row's files.
    const std::string d = path(std::to_string(++rows_));
    EXPECT_EQ(0, mkdir(d.c_str(), 0700));
    return d;
  }

  static std::set<std::string> listing(const std::string& d) {
    std::set<std::string> names;
    // A set makes the comparison independent of the order in which the directory is read.
    for (const auto& e : std::filesystem::directory_iterator(d)) names.insert(e.path().filename());
    return names;
  }

  // What a refused or failed write must leave as it was: the bytes of a small regular file, the
  // identity of anything else.
  struct Snapshot {
    bool exists = false;
    struct stat st {};
    std::string bytes;
    bool operator==(const Snapshot& o) const {
      // The inode reveals a file replaced by one with equal bytes, and the modification time
      // reveals a rewrite in place. Two missing paths compare equal, as st stays zeroed.
      return exists == o.exists && st.st_ino == o.st.st_ino && st.st_mode == o.st.st_mode &&
             st.st_size == o.st.st_size && st.st_mtim.tv_sec == o.st.st_mtim.tv_sec &&
             st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec && bytes == o.bytes;
    }
  };
  static Snapshot snapshot(const std::string& path) {
    Snapshot s;
    s.exists = lstat(path.c_str(), &s.st) == 0;
    // Only regular files below 1 MiB are read: a FIFO could block, /dev/zero never ends, and the
    // sparse file would need 1 GB. For those and for links, the lstat data has to be enough.
    if (s.exists && S_ISREG(s.st.st_mode) && s.st.st_size < (1 << 20)) s.bytes = slurp(path);
    return s;
  }

  // A directory where no file can be made: read-only, and, for a user the permissions do not
  // stop, failing the temporary file's creation as the system would.
  static void readOnly(const std::string& d, testenv::FaultEnv& faults) {
    ASSERT_EQ(0, chmod(d.c_str(), 0555));
    // Root passes the access check in spite of mode 0555, so the refusal is simulated with the
    // error an ordinary user would get.
    if (access(d.c_str(), W_OK) == 0) faults.fail(Op::makeTempFile, EACCES);
  }

  int rows_ = 0;
};

// Giving a file to another owner normally needs root, so the ownership checks run only then.
const bool kRoot = geteuid() == 0;
constexpr uid_t kOtherOwner = 4321;

// ---- Settings: the registry file read and written through CProps ----------------------------

struct SettingsCase {
  const char* name;
  // Prepares the row's directory; returns the settings file's path.
  std::function<std::string(const std::string& dir, testenv::FaultEnv& faults)> make;
  int portRead;      // PortMin as read: the stored 1234, or the default when nothing can be read
  int32_t commit;    // commitChanges' result after setPortMin(4321)
  std::function<void(const std::string& path)> check = nullptr;  // more about a written file
};

std::string settingsAt(const std::string& dir, const std::string& text) {
  const std::string path = dir + "/settings.reg";
  spit(path, text);
  return path;
}

TEST_F(HostileFiles, SettingsFiles) {
  // Limits are tested on both sides: 512 levels, 255 characters and kMaxFileBytes are accepted,
  // one more is refused. Too deep or too long a key still lets the port be read and only blocks
  // the commit, whereas an oversized or special file gives the default port as well.
  const SettingsCase cases[] = {
      {"plain file: mode and owner kept",
       [](const std::string& d, testenv::FaultEnv&) {
         const std::string p = settingsAt(d, kSettings);
         // The write makes a temporary file and renames it over the old one, so the mode survives
         // only if it is carried over. Setting it explicitly makes the row independent of the
         // umask.
         chmod(p.c_str(), 0644);
         if (kRoot) {
           EXPECT_EQ(0, chown(p.c_str(), kOtherOwner, kOtherOwner));
         }
         return p;
       },
       kStoredPort, reg::kSuccess,
       [](const std::string& p) {
         EXPECT_EQ(0644u, statOf(p).st_mode & 07777);
         if (kRoot) {
           EXPECT_EQ(kOtherOwner, statOf(p).st_uid);
         }
       }},
      {"key 512 levels deep",
       [](const std::string& d, testenv::FaultEnv&) { return settingsAt(d, kSettings + deepKey(512)); },
       kStoredPort, reg::kSuccess,
       [](const std::string& p) { EXPECT_NE(std::string::npos, slurp(p).find(deepKey(512))); }},
      {"key 513 levels deep",
       [](const std::string& d, testenv::FaultEnv&) { return settingsAt(d, kSettings + deepKey(513)); },
       kStoredPort, reg::kAccessDenied},
      {"key 70,000 levels deep",
       [](const std::string& d, testenv::FaultEnv&) { return settingsAt(d, kSettings + deepKey(70000)); },
       kStoredPort, reg::kAccessDenied},
      {"key name of 255 characters",
       [](const std::string& d, testenv::FaultEnv&) {
         return settingsAt(d, kSettings + deepKey(1, std::string(255, 'n')));
       },
       kStoredPort, reg::kSuccess},
      {"key name of 256 characters",
       [](const std::string& d, testenv::FaultEnv&) {
         // One character over the limit: the stored port is still read, but the commit is refused
         // and the file stays as it was.
         return settingsAt(d, kSettings + deepKey(1, std::string(256, 'n')));
       },
       kStoredPort, reg::kAccessDenied},
      {"40,000 values in one key",
       [](const std::string& d, testenv::FaultEnv&) {
         std::string text = kSettings;
         // Each added line follows a line end and begins with a quote and v, the pattern the check
         // counts. PortMin does not match it, so exactly 40000 must remain after the rewrite.
         for (int i = 0; i < 40000; ++i) text += "\"v" + std::to_string(i) + "\"=dword:00000001\r\n";
         return settingsAt(d, text);
       },
       kStoredPort, reg::kSuccess,
       [](const std::string& p) { EXPECT_EQ(40000u, count(slurp(p), "\r\n\"v")); }},
      {"40,000 keys",
       [](const std::string& d, testenv::FaultEnv&) {
         std::string text = kSettings;
         for (int i = 0; i < 40000; ++i) text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Many\\k" + std::to_string(i) + "]\r\n";
         return settingsAt(d, text);
       },
       kStoredPort, reg::kSuccess,
       [](const std::string& p) { EXPECT_EQ(40000u, count(slurp(p), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Many\\k")); }},
      {"file at the size limit",
       [](const std::string& d, testenv::FaultEnv&) {
         std::string text = kSettings + ";";
         // The semicolon opens a comment line, and the padding is computed from the text so far,
         // so the file measures exactly kMaxFileBytes.
         text += std::string(reg::kMaxFileBytes - text.size(), 'c');
         return settingsAt(d, text);
       },
       kStoredPort, reg::kSuccess},
      {"file one byte over the size limit",
       [](const std::string& d, testenv::FaultEnv&) {
         std::string text = kSettings + ";";
         // One padding byte more than in the row before, and the valid port at the start of the
         // file must no longer be read.
         text += std::string(reg::kMaxFileBytes + 1 - text.size(), 'c');
         return settingsAt(d, text);
       },
       kDefaultPort, reg::kAccessDenied},
      {"sparse file of 1 GB",
       [](const std::string& d, testenv::FaultEnv&) {
         const std::string p = settingsAt(d, kSettings);
         // Extends the file to 2^30 bytes, normally without using disk space for them. The valid
         // settings at the front do not save it from the size limit.
         EXPECT_EQ(0, truncate(p.c_str(), off_t(1) << 30));
         return p;
       },
       kDefaultPort, reg::kAccessDenied},
      {"FIFO",
       [](const std::string& d, testenv::FaultEnv&) {
         const std::string p = d + "/settings.reg";
         // No process writes to this FIFO, so an ordinary blocking open for reading would wait
         // until the alarm ends the test.
         EXPECT_EQ(0, mkfifo(p.c_str(), 0600));
         return p;
       },
       kDefaultPort, reg::kAccessDenied},
      {"device /dev/zero", [](const std::string&, testenv::FaultEnv&) { return std::string("/dev/zero"); },
       kDefaultPort, reg::kAccessDenied},
      {"device /dev/null", [](const std::string&, testenv::FaultEnv&) { return std::string("/dev/null"); },
       kDefaultPort, reg::kAccessDenied},
      {"symbolic link to a regular file: written through, mode kept",
       [](const std::string& d, testenv::FaultEnv&) {
         spit(d + "/real.reg", kSettings);
         chmod((d + "/real.reg").c_str(), 0640);
         // The target is relative, so it resolves from the link's own directory and not from the
         // working directory.
         EXPECT_EQ(0, symlink("real.reg", (d + "/settings.reg").c_str()));
         return d + "/settings.reg";
       },
       kStoredPort, reg::kSuccess,
       [](const std::string& p) {
         // A rename onto the link's own path would turn it into a regular file; the new content
         // must go to the target instead.
         EXPECT_TRUE(S_ISLNK(statOf(p).st_mode));
         const std::string target = p.substr(0, p.rfind('/')) + "/real.reg";
         // 0x10e1 is 4321, the port set before the commit.
         EXPECT_NE(std::string::npos, slurp(target).find("\"PortMin\"=dword:000010e1"));
         EXPECT_EQ(0640u, statOf(target).st_mode & 07777);
       }},
      {"symbolic link to nothing",
       [](const std::string& d, testenv::FaultEnv&) {
         // The commit must report a missing path and must not create the target, which the
         // directory listing would show.
         EXPECT_EQ(0, symlink("missing.reg", (d + "/settings.reg").c_str()));
         return d + "/settings.reg";
       },
       kDefaultPort, reg::kPathNotFound},
      {"symbolic link to a FIFO",
       [](const std::string& d, testenv::FaultEnv&) {
         // What the link leads to decides the outcome, so this row expects the same results as the
         // bare FIFO.
         EXPECT_EQ(0, mkfifo((d + "/fifo").c_str(), 0600));
         EXPECT_EQ(0, symlink("fifo", (d + "/settings.reg").c_str()));
         return d + "/settings.reg";
       },
       kDefaultPort, reg::kAccessDenied},
      {"read-only directory",
       [](const std::string& d, testenv::FaultEnv& faults) {
         // The file has to be created first, since the directory takes no new names once it is
         // read-only.
         const std::string p = settingsAt(d, kSettings);
         readOnly(d, faults);
         return p;
       },
       kStoredPort, reg::kAccessDenied},
      {"no room for the temporary file",
       [](const std::string& d, testenv::FaultEnv& faults) {
         // A full device is reported apart from other failures: ENOSPC becomes kDiskFull, while
         // EIO in the rows below becomes kWriteFault.
         faults.fail(Op::makeTempFile, ENOSPC);
         return settingsAt(d, kSettings);
       },
       kStoredPort, reg::kDiskFull},
      {"write fails",
       [](const std::string& d, testenv::FaultEnv& faults) {
         faults.fail(Op::writeFile, EIO);
         return settingsAt(d, kSettings);
       },
       kStoredPort, reg::kWriteFault},
      {"device fills up after 100 bytes",
       [](const std::string& d, testenv::FaultEnv& faults) {
         // The write breaks off partway, so some bytes have already gone to the temporary file;
         // the settings file must not show them.
         faults.fillDeviceAfter(100);
         return settingsAt(d, kSettings);
       },
       kStoredPort, reg::kDiskFull},
      {"sync fails",
       [](const std::string& d, testenv::FaultEnv& faults) {
         // A failed sync must stop the commit before the rename, because the new bytes may not
         // have reached the disk.
         faults.fail(Op::syncFile, EIO);
         return settingsAt(d, kSettings);
       },
       kStoredPort, reg::kWriteFault},
      {"close fails",
       [](const std::string& d, testenv::FaultEnv& faults) {
         // A close can report a late write error, so its failure counts as a failed write too.
         faults.fail(Op::closeFile, EIO);
         return settingsAt(d, kSettings);
       },
       kStoredPort, reg::kWriteFault},
      {"rename fails",
       [](const std::string& d, testenv::FaultEnv& faults) {
         // By now the temporary file is complete, so this row checks that it is removed even when
         // the last step fails.
         faults.fail(Op::renameFile, EIO);
         return settingsAt(d, kSettings);
       },
       kStoredPort, reg::kWriteFault},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string d = rowDirectory();
    // A new FaultEnv for each row keeps one row's faults from reaching the next.
    testenv::FaultEnv faults;
    const std::string path = c.make(d, faults);
    setenv("VRNK_REGISTRY", path.c_str(), 1);
    // Taken after make and before the first read, so a change caused by merely reading would be
    // noticed as well.
    const Snapshot before = snapshot(path);
    const std::set<std::string> names = listing(d);

    CProps props;
    EXPECT_EQ(c.portRead, props.getPortMin());
    props.setPortMin(4321);
    {
      // The faults cover the commit alone; the reads before and after it run without them.
      testenv::ScopedEnv installed(&faults);
      EXPECT_EQ(c.commit, props.commitChanges());
    }
    EXPECT_EQ(names, listing(d));  // no temporary file left, nothing replaced by a new name
    // A second object has to take the port from the file, whereas the first one already holds 4321
    // in memory.
    CProps again;
    if (c.commit == reg::kSuccess) {
      EXPECT_EQ(4321, again.getPortMin());
      if (c.check) c.check(path);
    } else {
      EXPECT_TRUE(before == snapshot(path));
      EXPECT_EQ(c.portRead, again.getPortMin());
    }
  }
}

TEST_F(HostileFiles, ACommitOfTheSettingsIsOneRewrite) {
  setenv("VRNK_REGISTRY", settingsAt(dir.string(), kSettings).c_str(), 1);
  CProps props;
  // With no fault armed, this FaultEnv serves only to count the file operations.
  testenv::FaultEnv counting;
  testenv::ScopedEnv installed(&counting);
  ASSERT_EQ(0, props.commitChanges());
  // One temporary file and one rename mean that the commit saves everything together; a rewrite
  // for each setting would raise both counts.
  EXPECT_EQ(1, counting.calls(Op::makeTempFile));
  EXPECT_EQ(1, counting.calls(Op::renameFile));
}

// ---- Property files: CProperties and CPropertiesSet ------------------------------------------

struct PropertyCase {
  const char* name;
  // Prepares the row's directory; returns the property file's path.
  std::function<std::string(const std::string& dir, testenv::FaultEnv& faults)> make;
  bool readable;  // holds the stored section with a=1 and can be read
  int stored;     // storeFile's result for the pair b=2; -1: not tried (a device of the machine)
  std::function<void(const std::string& path)> check = nullptr;  // more about a written file
};

// Serves both readers: CProperties finds a without naming a section, CPropertiesSet finds it under
// s.
const std::string kPropertyText = "[s]\r\na=1\r\n";

std::string propertiesAt(const std::string& dir, const std::string& text) {
  const std::string path = dir + "/app.properties";
  spit(path, text);
  return path;
}

TEST_F(HostileFiles, PropertyFiles) {
  // A plain missing path may be created, with mode 0600, but a link to a missing file is refused.
  // The two device rows are only read, so the test never writes to the machine's devices.
  const PropertyCase cases[] = {
      {"plain file: mode and owner kept",
       [](const std::string& d, testenv::FaultEnv&) {
         const std::string p = propertiesAt(d, kPropertyText);
         chmod(p.c_str(), 0644);
         if (kRoot) {
           EXPECT_EQ(0, chown(p.c_str(), kOtherOwner, kOtherOwner));
         }
         return p;
       },
       true, 1,
       [](const std::string& p) {
         EXPECT_EQ(0644u, statOf(p).st_mode & 07777);
         if (kRoot) {
           EXPECT_EQ(kOtherOwner, statOf(p).st_uid);
         }
       }},
      {"new file", [](const std::string& d, testenv::FaultEnv&) { return d + "/app.properties"; }, false, 1,
       [](const std::string& p) { EXPECT_EQ(0600u, statOf(p).st_mode & 07777); }},
      {"FIFO",
       [](const std::string& d, testenv::FaultEnv&) {
         const std::string p = d + "/app.properties";
         EXPECT_EQ(0, mkfifo(p.c_str(), 0600));
         return p;
       },
       false, 0},
      {"device /dev/zero", [](const std::string&, testenv::FaultEnv&) { return std::string("/dev/zero"); },
       false, -1},
      {"device /dev/null", [](const std::string&, testenv::FaultEnv&) { return std::string("/dev/null"); },
       false, -1},
      {"symbolic link to a regular file: written through, mode kept",
       [](const std::string& d, testenv::FaultEnv&) {
         spit(d + "/real.properties", kPropertyText);
         chmod((d + "/real.properties").c_str(), 0640);
         EXPECT_EQ(0, symlink("real.properties", (d + "/app.properties").c_str()));
         return d + "/app.properties";
       },
       true, 1,
       [](const std::string& p) {
         EXPECT_TRUE(S_ISLNK(statOf(p).st_mode));
         const std::string target = p.substr(0, p.rfind('/')) + "/real.properties";
         // storeFile replaces the whole content with the object's own pairs, so the section line
         // and a=1 are gone.
         EXPECT_EQ("b=2\r\n", slurp(target));
         EXPECT_EQ(0640u, statOf(target).st_mode & 07777);
       }},
      {"symbolic link to nothing",
       [](const std::string& d, testenv::FaultEnv&) {
         // The link itself exists, so lstat records it and the later listing must show no
         // additional name.
         EXPECT_EQ(0, symlink("missing.properties", (d + "/app.properties").c_str()));
         return d + "/app.properties";
       },
       false, 0},
      {"read-only directory",
       [](const std::string& d, testenv::FaultEnv& faults) {
         const std::string p = propertiesAt(d, kPropertyText);
         readOnly(d, faults);
         return p;
       },
       true, 0},
      {"write fails",
       [](const std::string& d, testenv::FaultEnv& faults) {
         faults.fail(Op::writeFile, EIO);
         return propertiesAt(d, kPropertyText);
       },
       true, 0},
      {"device fills up after 2 bytes",
       [](const std::string& d, testenv::FaultEnv& faults) {
         // The new content, b=2 and a line end, takes five bytes, so the device fills up inside it
         // and the old file must stay.
         faults.fillDeviceAfter(2);
         return propertiesAt(d, kPropertyText);
       },
       true, 0},
      {"sync fails",
       [](const std::string& d, testenv::FaultEnv& faults) {
         faults.fail(Op::syncFile, EIO);
         return propertiesAt(d, kPropertyText);
       },
       true, 0},
      {"rename fails",
       [](const std::string& d, testenv::FaultEnv& faults) {
         // The new file is fully written when the rename fails; the old content must remain
         // readable and the temporary file must go.
         faults.fail(Op::renameFile, EIO);
         return propertiesAt(d, kPropertyText);
       },
       true, 0},
  };
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string d = rowDirectory();
    testenv::FaultEnv faults;
    const std::string path = c.make(d, faults);
    const Snapshot before = snapshot(path);
    const std::set<std::string> names = listing(d);

    CProperties properties;
    EXPECT_EQ(c.readable ? 1 : 0, properties.loadFile(path.c_str(), nullptr));
    CKZLString value;
    EXPECT_EQ(c.readable ? 1 : 0, properties.get("a", value));
    CPropertiesSet sections;
    EXPECT_EQ(c.readable ? 1 : 0, sections.deserializePath(path.c_str(), 0, nullptr));
    EXPECT_EQ(c.readable ? 1 : 0, sections.get("s", "a", value));
    // Device rows end here, after both readers have refused them.
    if (c.stored < 0) continue;

    CProperties changed;
    changed.put("b", "2");
    {
      testenv::ScopedEnv installed(&faults);
      EXPECT_EQ(c.stored, changed.storeFile(path.c_str(), nullptr));
    }
    // A path that did not exist adds one name. A link to nothing counts as existing, so it adds
    // none.
    EXPECT_EQ(names.size() + (before.exists ? 0 : 1), listing(d).size());  // no temporary file left
    CProperties again;
    if (c.stored == 1) {
      ASSERT_EQ(1, again.loadFile(path.c_str(), nullptr));
      EXPECT_EQ(1, again.get("b", value));
      if (c.check) c.check(path);
    } else {
      // After a refused store the path must match its snapshot, and a file that was readable
      // before must still load.
      EXPECT_TRUE(before == snapshot(path));
      EXPECT_EQ(c.readable ? 1 : 0, again.loadFile(path.c_str(), nullptr));
    }
  }
}

}  // namespace
