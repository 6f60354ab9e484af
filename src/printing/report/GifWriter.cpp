// GIF89a output: Qt reads GIF but has no writer for it.
#include "printing/report/ReportExport.h"

#include <QFile>
#include <QIODevice>
#include <QImage>
#include <vector>

namespace qelvo::report {

namespace {

// Packs variable-width LZW codes least significant bit first, as GIF requires. It cuts the
// resulting bytes into data sub-blocks of at most 255 bytes, each preceded by its length byte.
class BitPacker
{
public:
    explicit BitPacker(QByteArray &out)
        : m_out(out)
    { }
    void write(int code, int bits)
    {
        // New code bits go above the bits still pending. Codes are at most 12 bits and fewer than
        // 8 bits stay pending, so the accumulator never holds more than 20 bits.
        m_acc |= quint32(code) << m_count;
        m_count += bits;
        while (m_count >= 8) {
            byte(char(m_acc & 0xff));
            m_acc >>= 8;
            m_count -= 8;
        }
    }
    void flush()
    {
        // A partly filled last byte is written out with zero high bits. The final sub-block
        // follows, and then the zero-length block that ends the image data.
        if (m_count > 0)
            byte(char(m_acc & 0xff));
        m_acc = 0;
        m_count = 0;
        if (!m_block.isEmpty())
            emitBlock();
        m_out += char(0); // block terminator
    }

private:
    void byte(char b)
    {
        m_block += b;
        // A length byte cannot count past 255, so a full block is written out at once.
        if (m_block.size() == 255)
            emitBlock();
    }
    void emitBlock()
    {
        m_out += char(m_block.size());
        m_out += m_block;
        m_block.clear();
    }
    QByteArray &m_out;
    QByteArray m_block;
    quint32 m_acc = 0;
    int m_count = 0;
};

// Codes below clearCode stand for single pixels, so new strings are numbered from eoiCode + 1.
// With minCodeSize 2, clear is 4, eoi is 5, the first new string is 6, and codes start at 3 bits.
void lzwEncode(const QImage &img, int minCodeSize, QByteArray &out)
{
    constexpr int MaxCode = 4095;
    const int clearCode = 1 << minCodeSize;
    const int eoiCode = clearCode + 1;
    int codeSize = minCodeSize + 1;
    int limit = 1 << codeSize;
    int next = eoiCode + 1;
    // child[code * 256 + pixel]: the code for string(code) + pixel, 0 when absent.
    std::vector<quint16> child(size_t(MaxCode + 1) * 256, 0);

    BitPacker bits(out);
    auto output = [&](int code) {
        bits.write(code, codeSize);
        // The width grows after a code is written, once next reaches the limit. With codeSize 3
        // and limit 8, reaching next == 8 switches to 4 bits. Widths stop at 12 bits.
        if (next >= limit && codeSize < 12) {
            ++codeSize;
            limit <<= 1;
        }
    };
    output(clearCode);

    int current = -1;
    for (int y = 0; y < img.height(); ++y) {
        const uchar *line = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            const int pixel = line[x];
            // The first pixel starts the current string without writing anything.
            if (current < 0) {
                current = pixel;
                continue;
            }
            const quint16 found = child[size_t(current) * 256 + pixel];
            if (found) {
                current = found;
                continue;
            }
            output(current);
            // Near 4095 entries no more strings are added. Instead a clear code is written at the
            // current width, and the table and code width are reset to their starting state.
            if (next >= MaxCode) {
                output(clearCode);
                std::fill(child.begin(), child.end(), 0);
                next = eoiCode + 1;
                codeSize = minCodeSize + 1;
                limit = 1 << codeSize;
            } else {
                child[size_t(current) * 256 + pixel] = quint16(next++);
            }
            current = pixel;
        }
    }
    // An image without pixels writes only the clear and end codes.
    if (current >= 0)
        output(current);
    output(eoiCode);
    bits.flush();
}

void put16(QByteArray &out, int v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

} // namespace

bool WriteGif(const QImage &image, QIODevice *device)
{
    // GIF stores width and height as 16-bit little-endian values, so larger images cannot be
    // written.
    if (image.isNull() || !device || image.width() > 65535 || image.height() > 65535)
        return false;
    QImage indexed = image.format() == QImage::Format_Indexed8
        ? image
        : image.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8);
    if (indexed.isNull())
        return false;
    QList<QRgb> palette = indexed.colorTable();
    if (palette.isEmpty() || palette.size() > 256)
        return false;
    // bits is the smallest power of two that covers the palette, and at least 1. Five colours give
    // 3 bits and an 8-entry table, with the unused entries filled with black.
    int bits = 1;
    while ((1 << bits) < palette.size())
        ++bits;
    const int tableSize = 1 << bits;

    QByteArray out;
    out += "GIF89a";
    put16(out, indexed.width());
    put16(out, indexed.height());
    // Bit 7 marks a global colour table. Bits 4–6 and 0–2 both hold bits − 1, because GIF sizes
    // the table as 2^(N+1).
    out += char(0x80 | ((bits - 1) << 4) | (bits - 1)); // global table, colour resolution, size
    out += char(0); // background colour index
    out += char(0); // square pixels
    for (int i = 0; i < tableSize; ++i) {
        const QRgb c = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
        out += char(qRed(c));
        out += char(qGreen(c));
        out += char(qBlue(c));
    }
    out += char(0x2C);
    put16(out, 0);
    put16(out, 0);
    put16(out, indexed.width());
    put16(out, indexed.height());
    out += char(0); // no local table, not interlaced
    // GIF requires an LZW minimum code size of at least 2, so a two-colour image still uses 2.
    const int minCodeSize = qMax(2, bits);
    out += char(minCodeSize);
    lzwEncode(indexed, minCodeSize, out);
    out += char(0x3B);
    return device->write(out) == out.size();
}

bool WriteGif(const QImage &image, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Success needs both a complete write and a successful flush to the file.
    return WriteGif(image, &file) && file.flush();
}

} // namespace qelvo::report
