/*
 * Computes MD5 incrementally: addData() keeps a running byte count, buffers a partial block in
 * `pending` and hands whole 64-byte blocks to digestBlocks(), which runs four rounds of sixteen
 * steps and adds the outcome into `state`. result() pads a copy, so the running digest stays
 * usable. Each step helper computes one step of a round with its own mixing function, and the
 * block loop passes the registers in rotated order so that each step updates the next one.
 */
#include "download/Md5.h"

#include <QtEndian>

#include <cstring>

namespace {

// Word `index` (0 to 15) of a 64-byte block; MD5 reads its message words little-endian.
quint32 Word(const uchar *block, int index)
{
    // Unaligned and in any byte order.
    return qFromLittleEndian<quint32>(block + 4 * index);
}

// A form compilers turn into one rotate instruction.
quint32 Rotate(quint32 value, int bits)
{
    // `bits` is always between 4 and 23 here, so neither shift reaches 32.
    return (value << bits) | (value >> (32 - bits));
}

// The four rounds' functions, in forms with fewer operations on `b`, the value
// the step before has just computed. F selects c or d by b; G selects b or c
// by d, and as the two selected parts share no bit they can be added, which
// leaves only one operation on b before the sum.
void StepF(quint32 &a, quint32 b, quint32 c, quint32 d, quint32 word, int bits, quint32 constant)
{
    a = b + Rotate(a + word + constant + (d ^ (b & (c ^ d))), bits);
}

void StepG(quint32 &a, quint32 b, quint32 c, quint32 d, quint32 word, int bits, quint32 constant)
{
    a = b + Rotate(a + word + constant + (c & ~d) + (b & d), bits);
}

void StepH(quint32 &a, quint32 b, quint32 c, quint32 d, quint32 word, int bits, quint32 constant)
{
    a = b + Rotate(a + word + constant + (b ^ c ^ d), bits);
}

void StepI(quint32 &a, quint32 b, quint32 c, quint32 d, quint32 word, int bits, quint32 constant)
{
    a = b + Rotate(a + word + constant + (c ^ (b | ~d)), bits);
}

} // namespace

void Md5::reset()
{
    // The four starting words that RFC 1321 fixes; length 0 means nothing has been added.
    state[0] = 0x67452301;
    state[1] = 0xefcdab89;
    state[2] = 0x98badcfe;
    state[3] = 0x10325476;
    length = 0;
}

void Md5::addData(const char *data, qsizetype size)
{
    if (size <= 0)
        return;
    auto bytes = reinterpret_cast<const uchar *>(data);
    // Bytes already waiting in `pending`: after 70 bytes, 6.
    const qsizetype used = qsizetype(length % 64);
    length += quint64(size);
    if (used > 0) {
        // With 6 pending and 100 added, 58 complete the block, which is digested, leaving 42: no
        // whole block, so all 42 go to the start of `pending`, and length 170 leaves remainder 42
        // again.
        const qsizetype taken = qMin(size, 64 - used);
        std::memcpy(pending + used, bytes, size_t(taken));
        if (used + taken < 64)
            return;
        digestBlocks(pending, 1);
        bytes += taken;
        size -= taken;
    }
    // Whole blocks are read straight from the caller's memory; only the remainder is copied.
    digestBlocks(bytes, size / 64);
    std::memcpy(pending, bytes + size / 64 * 64, size_t(size % 64));
}

QByteArray Md5::result() const
{
    // Padding: a 1 bit, 0 bits up to 8 bytes short of a block's end, then
    // the length in bits, on a copy so that more bytes can follow.
    Md5 last = *this;
    uchar tail[72] = {0x80};
    const qsizetype used = qsizetype(length % 64);
    // After 3 bytes, 53 padding bytes plus 8 of length make one block of 64; after 60, 60 plus 8
    // make 128 bytes, two blocks.
    const qsizetype padding = (used < 56 ? 56 : 120) - used;
    // The length is appended in bits, modulo 2^64.
    qToLittleEndian<quint64>(length * 8, tail + padding);
    last.addData(reinterpret_cast<const char *>(tail), padding + 8);

    // The digest is the four state words, each written little-endian.
    QByteArray digest(16, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<quint32>(last.state[i], digest.data() + 4 * i);
    return digest;
}

void Md5::digestBlocks(const uchar *blocks, qsizetype count)
{
    // The state is kept in locals across all blocks and written back once at the end.
    quint32 a0 = state[0], b0 = state[1], c0 = state[2], d0 = state[3];
    for (const uchar *p = blocks; count > 0; --count, p += 64) {
        quint32 a = a0, b = b0, c = c0, d = d0;

        StepF(a, b, c, d, Word(p, 0), 7, 0xd76aa478);
        StepF(d, a, b, c, Word(p, 1), 12, 0xe8c7b756);
        StepF(c, d, a, b, Word(p, 2), 17, 0x242070db);
        StepF(b, c, d, a, Word(p, 3), 22, 0xc1bdceee);
        StepF(a, b, c, d, Word(p, 4), 7, 0xf57c0faf);
        StepF(d, a, b, c, Word(p, 5), 12, 0x4787c62a);
        StepF(c, d, a, b, Word(p, 6), 17, 0xa8304613);
        StepF(b, c, d, a, Word(p, 7), 22, 0xfd469501);
        StepF(a, b, c, d, Word(p, 8), 7, 0x698098d8);
        StepF(d, a, b, c, Word(p, 9), 12, 0x8b44f7af);
        StepF(c, d, a, b, Word(p, 10), 17, 0xffff5bb1);
        StepF(b, c, d, a, Word(p, 11), 22, 0x895cd7be);
        StepF(a, b, c, d, Word(p, 12), 7, 0x6b901122);
        StepF(d, a, b, c, Word(p, 13), 12, 0xfd987193);
        StepF(c, d, a, b, Word(p, 14), 17, 0xa679438e);
        StepF(b, c, d, a, Word(p, 15), 22, 0x49b40821);

        StepG(a, b, c, d, Word(p, 1), 5, 0xf61e2562);
        StepG(d, a, b, c, Word(p, 6), 9, 0xc040b340);
        StepG(c, d, a, b, Word(p, 11), 14, 0x265e5a51);
        StepG(b, c, d, a, Word(p, 0), 20, 0xe9b6c7aa);
        StepG(a, b, c, d, Word(p, 5), 5, 0xd62f105d);
        StepG(d, a, b, c, Word(p, 10), 9, 0x02441453);
        StepG(c, d, a, b, Word(p, 15), 14, 0xd8a1e681);
        StepG(b, c, d, a, Word(p, 4), 20, 0xe7d3fbc8);
        StepG(a, b, c, d, Word(p, 9), 5, 0x21e1cde6);
        StepG(d, a, b, c, Word(p, 14), 9, 0xc33707d6);
        StepG(c, d, a, b, Word(p, 3), 14, 0xf4d50d87);
        StepG(b, c, d, a, Word(p, 8), 20, 0x455a14ed);
        StepG(a, b, c, d, Word(p, 13), 5, 0xa9e3e905);
        StepG(d, a, b, c, Word(p, 2), 9, 0xfcefa3f8);
        StepG(c, d, a, b, Word(p, 7), 14, 0x676f02d9);
        StepG(b, c, d, a, Word(p, 12), 20, 0x8d2a4c8a);

        StepH(a, b, c, d, Word(p, 5), 4, 0xfffa3942);
        StepH(d, a, b, c, Word(p, 8), 11, 0x8771f681);
        StepH(c, d, a, b, Word(p, 11), 16, 0x6d9d6122);
        StepH(b, c, d, a, Word(p, 14), 23, 0xfde5380c);
        StepH(a, b, c, d, Word(p, 1), 4, 0xa4beea44);
        StepH(d, a, b, c, Word(p, 4), 11, 0x4bdecfa9);
        StepH(c, d, a, b, Word(p, 7), 16, 0xf6bb4b60);
        StepH(b, c, d, a, Word(p, 10), 23, 0xbebfbc70);
        StepH(a, b, c, d, Word(p, 13), 4, 0x289b7ec6);
        StepH(d, a, b, c, Word(p, 0), 11, 0xeaa127fa);
        StepH(c, d, a, b, Word(p, 3), 16, 0xd4ef3085);
        StepH(b, c, d, a, Word(p, 6), 23, 0x04881d05);
        StepH(a, b, c, d, Word(p, 9), 4, 0xd9d4d039);
        StepH(d, a, b, c, Word(p, 12), 11, 0xe6db99e5);
        StepH(c, d, a, b, Word(p, 15), 16, 0x1fa27cf8);
        StepH(b, c, d, a, Word(p, 2), 23, 0xc4ac5665);

        StepI(a, b, c, d, Word(p, 0), 6, 0xf4292244);
        StepI(d, a, b, c, Word(p, 7), 10, 0x432aff97);
        StepI(c, d, a, b, Word(p, 14), 15, 0xab9423a7);
        StepI(b, c, d, a, Word(p, 5), 21, 0xfc93a039);
        StepI(a, b, c, d, Word(p, 12), 6, 0x655b59c3);
        StepI(d, a, b, c, Word(p, 3), 10, 0x8f0ccc92);
        StepI(c, d, a, b, Word(p, 10), 15, 0xffeff47d);
        StepI(b, c, d, a, Word(p, 1), 21, 0x85845dd1);
        StepI(a, b, c, d, Word(p, 8), 6, 0x6fa87e4f);
        StepI(d, a, b, c, Word(p, 15), 10, 0xfe2ce6e0);
        StepI(c, d, a, b, Word(p, 6), 15, 0xa3014314);
        StepI(b, c, d, a, Word(p, 13), 21, 0x4e0811a1);
        StepI(a, b, c, d, Word(p, 4), 6, 0xf7537e82);
        StepI(d, a, b, c, Word(p, 11), 10, 0xbd3af235);
        StepI(c, d, a, b, Word(p, 2), 15, 0x2ad7d2bb);
        StepI(b, c, d, a, Word(p, 9), 21, 0xeb86d391);

        // Each block's result is added into the chaining value, modulo 2^32.
        a0 += a;
        b0 += b;
        c0 += c;
        d0 += d;
    }
    state[0] = a0;
    state[1] = b0;
    state[2] = c0;
    state[3] = d0;
}
