#include "ui/LogoImage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace vantor {

namespace {

constexpr int kMaxSide = 4096;
// No logo comes near this; a bigger file is not read at all.
constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
// The end of every whole PNG file: the IEND chunk, empty, with its checksum.
constexpr char kEnd[] = "\0\0\0\0IEND\xAE\x42\x60\x82";
// The largest logo decoded at 32 bits a pixel, with room to spare: a reader that
// decodes more than the header announced stops at this allocation.
constexpr int kAllocationLimitMiB = kMaxSide * kMaxSide * 4 / (1024 * 1024) + 1;

// Sets Qt's image allocation limit (one for the whole process) for one read.
class AllocationLimit {
public:
    explicit AllocationLimit(int mib) : before_(QImageReader::allocationLimit()) {
        QImageReader::setAllocationLimit(mib);
    }
    ~AllocationLimit() { QImageReader::setAllocationLimit(before_); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

private:
    int before_;
};

} // namespace

QImage LoadLogo(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return {};
    QByteArray bytes = file.read(kMaxFileBytes + 1);
    // Qt's PNG reader makes up the end's checksum when it is cut off; a file cut short
    // anywhere is a damaged file, so it must hold its end in full.
    if (bytes.size() > kMaxFileBytes || !bytes.contains(QByteArray::fromRawData(kEnd, sizeof kEnd - 1)))
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // PNG only: another format's reader never sees the file, whatever it holds.
    QImageReader reader(&buffer, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > kMaxSide || size.height() > kMaxSide)
        return {};
    const AllocationLimit limit(kAllocationLimitMiB);
    QImage image;
    if (!reader.read(&image) || image.size() != size)
        return {};
    return image;
}

} // namespace vantor
