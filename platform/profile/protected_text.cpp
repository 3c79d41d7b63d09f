/*
 * Encrypts short texts with AES-256-GCM and writes them as printable text behind a mark.
 * ProtectText gets or makes the key, then encodes nonce, ciphertext and tag as one blob;
 * UnprotectText takes the same steps backwards and never makes a key. The key file is read again
 * on each call, so nothing is shared in memory.
 */
#include "platform/profile/protected_text.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

namespace {

constexpr char kMark[] = "~pw1~";
// sizeof counts the terminating zero, which is not part of the mark.
constexpr size_t kMarkLen = sizeof kMark - 1;
constexpr size_t kKeyLen = 32, kNonceLen = 12, kTagLen = 16;
constexpr char kKeyFile[] = "/protect.key";

using Key = std::array<unsigned char, kKeyLen>;

bool ReadKey(const std::string& path, Key* key) {
    // O_NOFOLLOW refuses a symbolic link in place of the key file. The checks below use fstat on
    // the open descriptor, so they describe the very file that is read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st;
    // A key that others could read or that another user owns protects
    // nothing; it is not used.
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                    (st.st_mode & 077) == 0 &&
                    read(fd, key->data(), kKeyLen) == static_cast<ssize_t>(kKeyLen);
    close(fd);
    return ok;
}

bool LoadKey(const std::string& folder, bool create, Key* key) {
    const std::string path = folder + kKeyFile;
    if (ReadKey(path, key))
        return true;
    // Without create a missing key is a plain failure: a new random key could not open a text made
    // with another one.
    if (!create || RAND_bytes(key->data(), kKeyLen) != 1)
        return false;
    // The result is ignored because the folder usually exists; if it could not be made, the open
    // below fails. Only the last level of the path is created.
    mkdir(folder.c_str(), 0700);
    // O_EXCL lets one creator win, so an existing key is not overwritten and the texts made with
    // it stay readable.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return ReadKey(path, key); // made meanwhile by another instance
    const bool ok = write(fd, key->data(), kKeyLen) == static_cast<ssize_t>(kKeyLen);
    close(fd);
    // A partly written file must go: ReadKey would refuse it and O_EXCL would block making a new
    // one.
    if (!ok)
        unlink(path.c_str());
    return ok;
}

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Collects bytes in bits and takes six at a time from the top; n counts the bits not yet written.
// The byte 0xFF gives digit 63 '_', then the two bits left over, padded to 110000, give digit 48
// 'w'.
std::string Encode(const std::vector<unsigned char>& in) {
    std::string out;
    uint32_t bits = 0;
    int n = 0;
    for (unsigned char c : in) {
        bits = bits << 8 | c;
        n += 8;
        while (n >= 6) {
            n -= 6;
            out += kDigits[(bits >> n) & 63];
        }
    }
    if (n > 0)
        out += kDigits[(bits << (6 - n)) & 63];
    return out;
}

bool Decode(const std::string& in, std::vector<unsigned char>* out) {
    uint32_t bits = 0;
    int n = 0;
    for (char c : in) {
        const char* p = nullptr;
        for (const char* d = kDigits; *d; ++d)
            if (*d == c)
                p = d;
        if (!p)
            return false;
        // Older bits shifted out at the top were already written as bytes; only the low n bits
        // still count.
        bits = bits << 6 | static_cast<uint32_t>(p - kDigits);
        n += 6;
        if (n >= 8) {
            n -= 8;
            out->push_back(static_cast<unsigned char>(bits >> n));
        }
    }
    // Only the one spelling of each value: the bits past the last byte are 0.
    return (bits & ((1u << n) - 1)) == 0;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

} // namespace

bool IsProtectedText(const std::string& text) {
    return text.compare(0, kMarkLen, kMark) == 0;
}

std::string ProtectText(const std::string& plain, const std::string& keyFolder) {
    Key key;
    if (!LoadKey(keyFolder, true, &key))
        return {};
    // Layout: nonce, ciphertext, tag. GCM ciphertext is as long as the plain text, so an empty
    // text still makes 28 bytes.
    std::vector<unsigned char> blob(kNonceLen + plain.size() + kTagLen);
    // A nonce must not repeat under one key, or GCM loses its protection; hence a random one for
    // each text.
    if (RAND_bytes(blob.data(), kNonceLen) != 1)
        return {};
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The tag exists only after the final step, so it is fetched last.
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), blob.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), blob.data() + kNonceLen, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), blob.data() + kNonceLen + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen,
                            blob.data() + kNonceLen + plain.size()) != 1)
        return {};
    return kMark + Encode(blob);
}

bool UnprotectText(const std::string& text, const std::string& keyFolder, std::string* plain) {
    std::vector<unsigned char> blob;
    // The size check also keeps n below from wrapping under zero.
    if (!IsProtectedText(text) || !Decode(text.substr(kMarkLen), &blob) ||
        blob.size() < kNonceLen + kTagLen)
        return false;
    Key key;
    if (!LoadKey(keyFolder, false, &key))
        return false;
    const size_t n = blob.size() - kNonceLen - kTagLen;
    // The extra byte gives out a real buffer even when the text is empty.
    std::vector<unsigned char> out(n + 1);
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0, last = 0;
    // The tag must be set before the final step, which compares it; a changed text or a wrong key
    // fails there.
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), blob.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out.data(), &len, blob.data() + kNonceLen,
                          static_cast<int>(n)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen,
                            blob.data() + kNonceLen + n) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &last) != 1)
        return false;
    // Written only after the tag has matched, so a failure leaves the caller's string as it was.
    plain->assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(len + last));
    return true;
}

} // namespace platform
