#include "common/vxusermanagement/VXUser.h"

#include <cstdlib>
#include <memory>

#include <winpr/ntlm.h>
#include <winpr/ssl.h>

#include "common/text/hex.h"
#include "common/vxusermanagement/LogEvent.h"
#include "common/vxusermanagement/UnicodeConversion.h"

namespace kelvora {
namespace user {

log4cplus::Logger VXUser::logger = log4cplus::Logger::getInstance("VXUser");

namespace {

constexpr char kSourceFile[] = "./common/vxusermanagement/VXUser.cpp";
constexpr char kHashFunction[] =
    "static std::string kelvora::user::VXUser::convert2NTLMHash(const std::string&, bool*)";
constexpr char kSetPasswordFunction[] =
    "void kelvora::user::VXUser::setPassword(const std::string&)";
constexpr char kMd4Unavailable[] =
    "NTOWFv1W failed! MD4 is only supported in openssl 3.x with legacy mode! "
    "Activate legacy mode, otherwise no authentication will work!";

// The line numbers that the events carry: fixed, so that every log names the
// same place whatever line the code stands on in this file.
// The failed UTF-16 conversion in convert2NTLMHash.
constexpr int kConversionFailedLine = 182;
// The missing MD4 digest in convert2NTLMHash.
constexpr int kHashFailedLine = 167;
// The missing MD4 digest in setPassword.
constexpr int kSetPasswordFailedLine = 124;

// OpenSSL 3 serves MD4 only from its legacy provider, which a stock
// configuration leaves unloaded. WinPR's SSL initialisation loads it together
// with the default provider, so TLS keeps every algorithm it had. Runs once.
void makeMd4Available() {
  static const bool initialised = winpr_InitializeSSL(WINPR_SSL_INIT_DEFAULT);
  (void)initialised;
}

struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};

}  // namespace

VXUser::VXUser(uint32_t uid, bool disabled, std::string name, std::string description,
               std::string password, int64_t lastUpdated)
    : uid(uid),
      disabled(disabled),
      name(std::move(name)),
      description(std::move(description)),
      password(std::move(password)),
      lastUpdated(lastUpdated) {}

std::string VXUser::convert2NTLMHash(const std::string& password, bool* ok) {
  if (ok)
    *ok = false;

  size_t units = 0;
  bool converted = false;
  std::unique_ptr<WCHAR, FreeDeleter> wide(
      convertUTF8toWCHART16(password.c_str(), units, converted));
  if (!converted) {
    logEvent(logger, log4cplus::WARN_LOG_LEVEL, "convertUTF8toWCHART16 failed!",
             {kSourceFile, kConversionFailedLine, kHashFunction});
    return "";
  }

  makeMd4Available();
  BYTE digest[16] = {};
  if (!NTOWFv1W(wide.get(), static_cast<UINT32>(units * sizeof(WCHAR)), digest)) {
    logEvent(logger, log4cplus::ERROR_LOG_LEVEL, kMd4Unavailable,
             {kSourceFile, kHashFailedLine, kHashFunction});
    return "";
  }

  if (ok)
    *ok = true;
  return bytesToHex(digest, sizeof(digest));
}

void VXUser::setPassword(const std::string& text) {
  bool ok = false;
  std::string hash = convert2NTLMHash(text, &ok);
  if (ok) {
    password = std::move(hash);
    return;
  }
  logEvent(logger, log4cplus::ERROR_LOG_LEVEL, kMd4Unavailable,
           {kSourceFile, kSetPasswordFailedLine, kSetPasswordFunction});
}

bool VXUser::operator==(const VXUser& other) const {
  return lastUpdated == other.lastUpdated && uid == other.uid && disabled == other.disabled &&
         name == other.name && description == other.description && password == other.password;
}

}  // namespace user
}  // namespace kelvora
