#include "platform/libraries.h"

#include <openssl/crypto.h>

namespace pemrow::platform {

void set_up_libraries() {
  // libcrypto (SHA-256 here, TLS in the update client through libcurl) frees its tables and every
  // thread's state from an exit handler it registers when it is first set up. A call that asks for
  // nothing new returns at once without setting anything up, so this one asks for the digests,
  // which are what is used here.
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
}

}  // namespace pemrow::platform
