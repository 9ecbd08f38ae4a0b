// Key and value texts of the gateway's JSON objects, shared by every reader and writer of gateway requests and
// answers. Compared exactly and case-sensitively.
#pragma once

namespace pelora {

struct GatewayKeys {
  // Identity of a request.
  static constexpr const char* sessionToken = "sessionToken";
  static constexpr const char* merchantId = "merchantId";
  static constexpr const char* merchantSiteId = "merchantSiteId";
  static constexpr const char* currency = "currency";
  static constexpr const char* amount = "amount";
  static constexpr const char* userTokenId = "userTokenId";
  static constexpr const char* clientRequestId = "clientRequestId";

  // Path to the card and 3-D Secure data: paymentOption -> card -> threeD -> sdk.
  static constexpr const char* paymentOption = "paymentOption";
  static constexpr const char* card = "card";
  static constexpr const char* threeD = "threeD";
  static constexpr const char* sdk = "sdk";

  // 3-D Secure block of the payment request.
  static constexpr const char* deviceDetails = "deviceDetails";
  static constexpr const char* platformType = "platformType";
  static constexpr const char* platformTypeValue = "01";
  static constexpr const char* methodCompletionIndValue = "U";
  static constexpr const char* notificationURL = "notificationURL";
  static constexpr const char* browserDetails = "browserDetails";
  static constexpr const char* v2supported = "v2supported";
  static constexpr const char* transID = "transID";
  static constexpr const char* encData = "encData";
  static constexpr const char* ephemPubKey = "ephemPubKey";
  static constexpr const char* referenceNumber = "referenceNumber";
  static constexpr const char* appID = "appID";
  static constexpr const char* maxTimeout = "maxTimeout";
  static constexpr const char* messageVersion = "messageVersion";
  static constexpr const char* appSdkInterface = "appSdkInterface";
  static constexpr const char* appSdkUIType = "appSdkUIType";

  // Read from gateway answers.
  static constexpr const char* transactionId = "transactionId";
  static constexpr const char* ccTempToken = "ccTempToken";
  static constexpr const char* ccCardNumber = "ccCardNumber";
  static constexpr const char* bin = "bin";
  static constexpr const char* last4Digits = "last4Digits";
  static constexpr const char* ccExpMonth = "ccExpMonth";
  static constexpr const char* ccExpYear = "ccExpYear";
  static constexpr const char* threeDReasonId = "threeDReasonId";
  static constexpr const char* threeDReason = "threeDReason";
  static constexpr const char* cavv = "cavv";
  static constexpr const char* eci = "eci";
  static constexpr const char* xid = "xid";
  static constexpr const char* dsTransID = "dsTransID";
  static constexpr const char* acsTransID = "acsTransID";
  static constexpr const char* acsUrl = "acsUrl";
  static constexpr const char* paRequest = "paRequest";
  static constexpr const char* transactionType = "transactionType";
  static constexpr const char* result = "result";
  static constexpr const char* status = "status";
  static constexpr const char* redirectUrl = "redirectUrl";

  // The gateway's error fields.
  static constexpr const char* gwErrorCode = "gwErrorCode";
  static constexpr const char* gwErrorReason = "gwErrorReason";
  static constexpr const char* reason = "reason";
  static constexpr const char* errCode = "errCode";

  // Payment-method codes and values of the checkout screens.
  static constexpr const char* ccCard = "cc_card";
  static constexpr const char* zqvGooglePay = "zqv_GooglePay";
  static constexpr const char* zqvApplePay = "zqv_ApplePay";
  static constexpr const char* apmgwACH = "altgw_ACH";
  static constexpr const char* applePay = "ApplePay";
  static constexpr const char* enabled = "enabled";
  static constexpr const char* text = "text";

  // Key of the host's additional parameters.
  static constexpr const char* pldbgCountry = "pldbg_country";
};

}  // namespace pelora
