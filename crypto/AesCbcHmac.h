// AES-CBC and HMAC over the ciphertext in one call: what a pass does with
// each step of the body, encrypt-then-MAC or MAC-then-decrypt.
//
// Two implementations, chosen per call from CryptoActiveFeatures()
// (crypto/CpuFeatures.h): with both AES-NI and the SHA extensions, and an
// HMAC over SHA-1 or SHA-256, one loop that interleaves the AES rounds with
// the SHA rounds (AesCbcHmacNi.cpp); otherwise AesCbcProcess and HmacUpdate
// one after the other, as a pass called them before. Both leave the same
// bytes in out, the same chaining value in aes and the same state in mac,
// so calls of either kind, and HmacUpdate calls before or after them (a
// header), may be mixed in any order and split at any block.
#pragma once

#include <cstdint>

#include "crypto/Aes.h"
#include "crypto/Hmac.h"

// Encrypts the whole 16-byte blocks of the first byteCount bytes of in into
// out (which may be in itself), continuing aes's CBC chain, and feeds that
// ciphertext to mac: AesCbcProcess(aes, out, in, n), then
// HmacUpdate(mac, out, n), n being byteCount rounded down to whole blocks.
// Trailing bytes past the last whole block are neither read, written nor
// hashed. 1 when at least one block was processed; 0, with nothing done,
// when there is no whole block (fewer than 16 bytes, a negative count), for
// a count of 2^28 bytes or more (as AesCbcProcess), or when aes was set up
// to decrypt.
int AesCbcEncryptHmac(AesCbcContext* aes, HmacContext* mac, uint8_t* out, const uint8_t* in, int32_t byteCount);

// Feeds the whole 16-byte blocks of the first byteCount bytes of in (the
// ciphertext) to mac and decrypts them into out (which may be in itself),
// continuing aes's CBC chain: HmacUpdate(mac, in, n), then
// AesCbcProcess(aes, out, in, n). The same results and refusals as
// AesCbcEncryptHmac, 0 when aes was set up to encrypt.
int AesCbcDecryptHmac(AesCbcContext* aes, HmacContext* mac, uint8_t* out, const uint8_t* in, int32_t byteCount);

// True when the calls above run the stitched loop (for HMAC over SHA-1 or
// SHA-256): then one thread does both at about the cost of AES-CBC alone,
// and a pass need not put the HMAC on a second thread.
bool AesCbcHmacIsStitched();
