/*
 * Puts the key-value store through one shared contract in its memory and file variants, then tests
 * what only the file variant has: saving, damaged contents, failed writes and readers in parallel.
 * The last group covers the process-wide standard() instance, which follows the configured path
 * unless a test instance is set. File tests mostly write through one instance and read through a
 * second, so that what they see has come from disk. Path setting, test instance and environment
 * variables outlive a test, so they are put back or replaced afterwards.
 */
#include "platform/store/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/store/FileUserDefaults.h"
#include "platform/store/InMemoryUserDefaults.h"

namespace pelora::platform {
namespace {

namespace fs = std::filesystem;

// A fresh directory that lasts as long as the object; stores that write into it should be used
// only while it lives.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "pelora-store-XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer it is given, so the template has to be a
    // mutable string and not a literal.
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // With an error_code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Returns the raw bytes; a file that cannot be opened gives an empty string, not an error.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, closed at the end of the statement, so the text has been handed to
// the file before the caller opens it.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The behaviour both variants share.
class UserDefaultsContract : public ::testing::TestWithParam<std::string> {
 protected:
  std::shared_ptr<UserDefaults> make() {
    if (GetParam() == "memory") return std::make_shared<InMemoryUserDefaults>();
    return std::make_shared<FileUserDefaults>(dir_.file("defaults.json"));
  }
  // Each test gets its own fixture object and so its own directory, which means the file variant
  // starts with no file.
  TempDir dir_;
};

TEST_P(UserDefaultsContract, SetGetOverwriteRemove) {
  auto d = make();
  EXPECT_EQ(d->string("3DS-app-id"), std::nullopt);
  d->setString("3DS-app-id", "");
  EXPECT_EQ(d->string("3DS-app-id"), "");  // empty is a value, not absence
  d->setString("3DS-app-id", "0F8FAD5B-D9CB-469F-A165-70867728950E");
  d->setString("other", "v\"with\\quotes\nand é");
  EXPECT_EQ(d->string("3DS-app-id"), "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(d->string("other"), "v\"with\\quotes\nand é");
  EXPECT_TRUE(d->synchronize());
  d->remove("3DS-app-id");
  // Removing a key that was never set has no effect on the others, as the final map shows.
  d->remove("never-set");
  EXPECT_EQ(d->string("3DS-app-id"), std::nullopt);
  EXPECT_EQ(d->values(), (std::map<std::string, std::string>{{"other", "v\"with\\quotes\nand é"}}));
}

TEST_P(UserDefaultsContract, ConcurrentWritersLoseNothing) {
  auto d = make();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop goes on changing it; copying d gives each thread its own share
    // of the store.
    threads.emplace_back([d, t] {
      for (int i = 0; i < 25; ++i) {
        d->setString("k" + std::to_string(t) + "-" + std::to_string(i), std::to_string(i));
        // Runs a read against the other threads' writes. The result is ignored because k0-0 may
        // not be set yet.
        d->string("k0-0");
      }
    });
  }
  for (auto& th : threads) th.join();
  // Four threads with 25 distinct keys each make 100, so a single lost update would show as a
  // smaller count.
  EXPECT_EQ(d->values().size(), 100u);
  EXPECT_TRUE(d->synchronize());
}

// make() compares against "memory" exactly; every other name would get the file variant.
INSTANTIATE_TEST_SUITE_P(Variants, UserDefaultsContract, ::testing::Values("memory", "file"));

TEST(FileUserDefaultsTest, ValuesSurviveANewInstance) {
  TempDir dir;
  // Neither nested nor folder exists yet, so the store has to create both.
  const std::string path = dir.file("nested/folder/defaults.json");
  {
    // This instance is gone before the next one opens, so the values found there can only have
    // come from the file.
    FileUserDefaults d(path);
    d.setString("3DS-app-id", "ABC");
    d.setString("gone", "x");
    d.remove("gone");
  }
  FileUserDefaults again(path);
  EXPECT_EQ(again.values(), (std::map<std::string, std::string>{{"3DS-app-id", "ABC"}}));
  // The file is a plain JSON object, readable by the owner only, with no temporary files left behind.
  EXPECT_EQ(nlohmann::json::parse(readText(path)), nlohmann::json({{"3DS-app-id", "ABC"}}));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // st_mode also holds the file type, which the mask removes before the permissions are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(path).parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(FileUserDefaultsTest, UnusableFileContentsReadAsEmpty) {
  struct Case {
    const char* what;
    std::string contents;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"not JSON", "3DS-app-id=ABC", {}},
      {"truncated", "{\"3DS-app-id\": \"AB", {}},
      {"array", "[\"3DS-app-id\"]", {}},
      {"non-text values skipped", R"({"a": 1, "b": null, "c": {"d": "e"}, "f": "kept"})", {{"f", "kept"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("defaults.json");
    writeText(path, c.contents);
    FileUserDefaults d(path);
    EXPECT_EQ(d.values(), c.expected);
    // Unusable contents must not block later saves. In the last case the result is f and
    // 3DS-app-id; a, b and c stay out because their values are not text.
    d.setString("3DS-app-id", "NEW");
    auto expected = c.expected;
    expected["3DS-app-id"] = "NEW";
    EXPECT_EQ(FileUserDefaults(path).values(), expected);
  }
}

TEST(FileUserDefaultsTest, FailedWriteKeepsValuesAndReportsOnSynchronize) {
  TempDir dir;
  // A plain file stands where the store needs a folder, so creating the path fails until the file
  // is removed.
  writeText(dir.file("blocker"), "a file where a folder should be");
  FileUserDefaults d(dir.file("blocker/defaults.json"));
  d.setString("3DS-app-id", "ABC");
  // The failed save is not reported by setString; the value stays in memory, and synchronize() is
  // where the failure shows.
  EXPECT_EQ(d.string("3DS-app-id"), "ABC");
  EXPECT_FALSE(d.synchronize());

  fs::remove(dir.file("blocker"));
  EXPECT_TRUE(d.synchronize());  // retried once the folder can be made
  EXPECT_EQ(FileUserDefaults(dir.file("blocker/defaults.json")).string("3DS-app-id"), "ABC");
}

// A reader must never see a half-written file while another thread keeps rewriting it.
TEST(FileUserDefaultsTest, ReadersNeverSeeAPartialFile) {
  TempDir dir;
  const std::string path = dir.file("defaults.json");
  FileUserDefaults d(path);
  // Saved before the writer starts, so the file exists at the first read and every complete
  // version holds all 20000 characters.
  d.setString("pad", std::string(20000, 'p'));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // The writer ends after 200 rewrites and sets stop itself, which also ends the reading loop
    // below.
    for (int i = 0; i < 200 && !stop; ++i) d.setString("counter", std::to_string(i));
    stop = true;
  });
  int reads = 0;
  while (!stop) {
    const std::string text = readText(path);
    // With exceptions off, a parse failure gives a discarded value, for which is_object() is
    // false, so a cut-off file fails the check instead of throwing.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << "partial file of " << text.size() << " bytes";
    ASSERT_EQ(doc.value("pad", std::string()).size(), 20000u);
    ++reads;
  }
  writer.join();
  // Without this the test could pass having read nothing, if the writer finished first.
  EXPECT_GT(reads, 0);
}

TEST(FileUserDefaultsTest, InvalidUtf8IsStoredNotLost) {
  TempDir dir;
  FileUserDefaults d(dir.file("defaults.json"));
  // The byte 0xff never occurs in UTF-8. The literal is split because "\xffb" would be read as one
  // longer hex escape.
  d.setString("bad", std::string("a\xff") + "b");
  EXPECT_TRUE(d.synchronize());
  d.setString("good", "ok");
  // The bad value must not stop later keys from being saved; what it reads back as is not checked
  // here.
  EXPECT_EQ(FileUserDefaults(dir.file("defaults.json")).string("good"), "ok");
}

class StandardDefaultsTest : public ::testing::Test {
 protected:
  // Runs while dir_ still exists. It removes any test instance and moves the path off the files
  // the test used, so the next standard() does not pick those up.
  void TearDown() override {
    UserDefaults::setStandardForTesting(nullptr);
    StoreSettings::setUserDefaultsFile(dir_.file("after-test.json"));
  }
  TempDir dir_;
};

TEST_F(StandardDefaultsTest, FollowsThePathSetting) {
  StoreSettings::setUserDefaultsFile(dir_.file("one.json"));
  EXPECT_EQ(StoreSettings::userDefaultsFile(), dir_.file("one.json"));
  auto first = UserDefaults::standard();
  EXPECT_EQ(first, UserDefaults::standard());  // one shared instance
  first->setString("3DS-app-id", "ONE");
  EXPECT_TRUE(fs::exists(dir_.file("one.json")));

  StoreSettings::setUserDefaultsFile(dir_.file("two.json"));
  EXPECT_EQ(UserDefaults::standard()->string("3DS-app-id"), std::nullopt);
  // Going back to the first path finds its value again: changing the setting switches files and
  // does not move or clear them.
  StoreSettings::setUserDefaultsFile(dir_.file("one.json"));
  EXPECT_EQ(UserDefaults::standard()->string("3DS-app-id"), "ONE");

  StoreSettings::setUserDefaultsFile("");  // memory only
  UserDefaults::standard()->setString("k", "v");
  EXPECT_EQ(UserDefaults::standard()->string("k"), "v");
}

TEST_F(StandardDefaultsTest, TestInstanceReplacesAndRestores) {
  StoreSettings::setUserDefaultsFile(dir_.file("real.json"));
  auto fake = std::make_shared<InMemoryUserDefaults>(std::map<std::string, std::string>{{"3DS-app-id", "FAKE"}});
  UserDefaults::setStandardForTesting(fake);
  EXPECT_EQ(UserDefaults::standard(), fake);
  StoreSettings::setUserDefaultsFile(dir_.file("elsewhere.json"));
  EXPECT_EQ(UserDefaults::standard(), fake);  // the test's instance stays until removed
  UserDefaults::setStandardForTesting(nullptr);
  EXPECT_NE(UserDefaults::standard(), fake);
  // With the fake gone, standard() follows the path set meanwhile, elsewhere.json, where nothing
  // was saved.
  EXPECT_EQ(UserDefaults::standard()->string("3DS-app-id"), std::nullopt);
  EXPECT_FALSE(fs::exists(dir_.file("real.json")));
}

TEST_F(StandardDefaultsTest, DefaultPathFromEnvironment) {
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  const char* oldHome = std::getenv("HOME");
  // Copied because setenv and unsetenv may invalidate what getenv returned. Afterwards the old
  // pointers are only compared with null, to tell an unset variable from an empty one.
  const std::string savedXdg = oldXdg ? oldXdg : "";
  const std::string savedHome = oldHome ? oldHome : "";
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    std::string expected;
  };
  // An absolute XDG_DATA_HOME wins; a relative one is passed over, as if unset, and the path is
  // built from HOME.
  const Case cases[] = {
      {"/data", "/home/u", "/data/PeloraLinquoSDK/user-defaults.json"},
      {nullptr, "/home/u", "/home/u/.local/share/PeloraLinquoSDK/user-defaults.json"},
      {"relative/dir", "/home/u", "/home/u/.local/share/PeloraLinquoSDK/user-defaults.json"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    // Both variables are set or cleared for each case, so none inherits a value from the one
    // before.
    c.xdg ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(StoreSettings::defaultUserDefaultsFile(), c.expected);
  }
  oldXdg ? setenv("XDG_DATA_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace pelora::platform
