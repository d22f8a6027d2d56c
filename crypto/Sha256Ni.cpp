// The SHA-256 compression function with the SHA extensions: the rounds of
// ShaNiRounds.h, one group of four after another.
#include "crypto/Hardware.h"
#include "crypto/ShaNiRounds.h"

#if QN_HAVE_X86_CRYPTO

QN_HW_ENTRY(QN_SHA_ISA)
void Sha256CompressNi(uint32_t h[8], const uint8_t* data, uint32_t blocks)
{
    qn::shani::Compress<qn::shani::Sha256Rounds>(h, data, blocks);
}

#else

void Sha256CompressNi(uint32_t*, const uint8_t*, uint32_t) {}

#endif
