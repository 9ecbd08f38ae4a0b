// Umbrella header: includes every host-facing header of the kit (and nothing of its internals).
#pragma once

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/Version.h"

// Public records, failures and customization.
#include "PeloraLinquoSDK/records/CheckoutTransactionDetails.h"
#include "PeloraLinquoSDK/records/HexColor.h"
#include "PeloraLinquoSDK/records/InputError.h"
#include "PeloraLinquoSDK/records/NestedKeyPath.h"
#include "PeloraLinquoSDK/records/PLAuthenticate3dOutput.h"
#include "PeloraLinquoSDK/records/PLBillingAddress.h"
#include "PeloraLinquoSDK/records/PLCardDetails.h"
#include "PeloraLinquoSDK/records/PLCreatePaymentOutput.h"
#include "PeloraLinquoSDK/records/PLDynamicDescriptor.h"
#include "PeloraLinquoSDK/records/PLFailure.h"
#include "PeloraLinquoSDK/records/PLInput.h"
#include "PeloraLinquoSDK/records/PLMerchantDetails.h"
#include "PeloraLinquoSDK/records/PLOutput.h"
#include "PeloraLinquoSDK/records/PLPaymentOption.h"
#include "PeloraLinquoSDK/records/PLShippingAddress.h"
#include "PeloraLinquoSDK/records/PLUserDetails.h"
#include "PeloraLinquoSDK/records/PeloraBaseCustomization.h"
#include "PeloraLinquoSDK/records/PeloraButtonCustomization.h"
#include "PeloraLinquoSDK/records/PeloraButtonType.h"
#include "PeloraLinquoSDK/records/PeloraFieldCustomization.h"
#include "PeloraLinquoSDK/records/PeloraLabelCustomization.h"
#include "PeloraLinquoSDK/records/PeloraTextBoxCustomization.h"
#include "PeloraLinquoSDK/records/PeloraToolbarCustomization.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"

// Façade and entry points.
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraFields.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/PeloraCreditCardField.h"

// Card field pieces a host may use directly.
#include "PeloraLinquoSDK/payment-ui/CardTextFormatting.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardFieldViewModel.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardInput.h"
#include "PeloraLinquoSDK/payment-ui/InputIndexable.h"
#include "PeloraLinquoSDK/payment-ui/PeloraField.h"

// Public JOSE interface.
#include "PeloraLinquoSDK/jose/DirectoryServerRootCertificates.h"
#include "PeloraLinquoSDK/jose/ECDHEESError.h"
#include "PeloraLinquoSDK/jose/EcCurve.h"
#include "PeloraLinquoSDK/jose/EcdhEsAlgorithm.h"
#include "PeloraLinquoSDK/jose/EcdhEsEncryptor.h"
#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"
#include "PeloraLinquoSDK/jose/EcdhEsJweHeader.h"
#include "PeloraLinquoSDK/jose/Jwk.h"
#include "PeloraLinquoSDK/jose/SecretBytes.h"
