// User defaults stored as a JSON object of text values in one file. Thread-safe.
//
// The file is read once, when the object is made: a missing file is an empty map; an unreadable or malformed one
// is treated as empty too (and replaced on the next change). Non-text values in it are ignored. Each change
// rewrites the whole file atomically (temporary file in the same folder, flushed, then renamed), so a crash leaves
// either the old or the new contents. The folder is created when missing; the file is readable by its owner only.
#pragma once

#include <mutex>

#include "platform/store/UserDefaults.h"

namespace pelora::platform {

class FileUserDefaults : public UserDefaults {
 public:
  explicit FileUserDefaults(std::string path);

  std::optional<std::string> string(const std::string& key) const override;
  void setString(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  // Writes again if the last write failed; true when the file holds every change.
  bool synchronize() override;
  std::map<std::string, std::string> values() const override;

  const std::string& path() const { return path_; }

 private:
  bool writeLocked();

  const std::string path_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
  bool clean_ = true;  // the file matches values_
};

}  // namespace pelora::platform
