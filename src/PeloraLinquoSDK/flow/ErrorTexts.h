// The message texts of result objects. Two pairs share a text and stay separate constants.
#pragma once

namespace pelora {

// Holds the codes and message texts of the flow's results as compile-time constants. The number
// beside each text in the struct is its code in flowcodes: timedOut belongs to 10005, which is
// kTimedOut. Nothing in the code ties the two together, so a change to one has to be carried over
// to the other by hand.
struct ErrorTexts {
  static constexpr const char* unknownError = "Unknown error";            // 9999
  static constexpr const char* invalidInput = "Internal error";           // 10001
  static constexpr const char* internalError = "Internal error";          // 10002
  static constexpr const char* userCancelled = "User cancelled";          // 10003
  static constexpr const char* timedOut = "TIMED_OUT";                    // 10005
  // The capital E sets this text and the next apart from internalError, so an exact comparison
  // with that one fails.
  static constexpr const char* missingTransactionId = "Internal Error";   // 10006
  static constexpr const char* missingThreeD = "Internal Error";          // 10007
};

// Error codes and further texts of the flow's own results.
namespace flowcodes {
// The codes run from 9999 to 10008 without a constant for 10004; kGeneral3D is the only negative
// one.
inline constexpr long long kUnknown = 9999;
inline constexpr long long kBusy = 10000;
inline constexpr long long kInvalidInput = 10001;
inline constexpr long long kInternal = 10002;
inline constexpr long long kCancelled = 10003;
inline constexpr long long kTimedOut = 10005;
inline constexpr long long kMissingTransactionId = 10006;
inline constexpr long long kMissingThreeD = 10007;
inline constexpr long long kNotSetUp = 10008;
inline constexpr long long kGeneral3D = -5;
inline constexpr const char* kBusyText = "Previous transaction still processing";
inline constexpr const char* kNotSetUpText = "SDK not initialized, please call PeloraMobile.setup(..) function";
inline constexpr const char* kGeneral3DText = "General 3D error";
inline constexpr const char* kMissingDsDetails = "Internal error, Missing DS details";
inline constexpr const char* kWrongDsDetails = "Internal error, Wrong DS details";
inline constexpr const char* kFailedToVerify = "Internal error, Failed to verufy user";
// Ends in a comma and a space so that a detail can be appended directly.
inline constexpr const char* kInternalErrorPrefix = "Internal error, ";
}  // namespace flowcodes

}  // namespace pelora
