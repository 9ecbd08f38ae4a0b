// The trusted root certificates of each directory server: the only anchors accepted when the certificate chain of an
// ACS signed content is verified. Without roots for a directory server no native challenge can start with it.
// Process-wide setting, safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace pelora {

class DirectoryServerRoots {
 public:
  // Replaces the roots of `directoryServerID`. Each entry is one certificate, PEM text or DER bytes.
  static void set(const std::string& directoryServerID, std::vector<std::string> certificates);
  // Reads every certificate of a PEM file (or one DER certificate) and adds them. Returns false when none could be
  // read.
  static bool addFromFile(const std::string& directoryServerID, const std::string& path);
  // The roots of `directoryServerID` as DER bytes, in the order given; empty when none are set.
  static std::vector<std::string> derCertificates(const std::string& directoryServerID);
  static void clearAll();
};

}  // namespace pelora
