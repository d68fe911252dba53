/*
 * Builds small PDF documents in memory. PdfWriter collects object bodies, and bytes() lays them
 * out one after another, noting where they start for the cross-reference table at the end. onePage
 * reserves numbers for the catalogue, page tree and page, adds the content and whatever objects
 * the caller's callback needs, then fills in the reserved bodies. The public builders supply the
 * drawing operators and, for forms and pictures, such a callback.
 */
#include "tests/support/pdf_files.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

namespace orvane::testing {

namespace {

// Objects are numbered from 1 in the order they are added; object 1 is the catalogue.
class PdfWriter {
public:
    // `hasStream` is separate from `stream` so that an empty stream can still be written as one.
    // The returned number is the new size of the list and stays valid because nothing is removed.
    int add(const QByteArray& dictionary, const QByteArray& stream = {}, bool hasStream = false) {
        QByteArray body = dictionary;
        if (hasStream) body = dictionary + "\nstream\n" + stream + "\nendstream";
        objects_.push_back(body);
        return static_cast<int>(objects_.size());
    }
    int addStream(QByteArray dictionaryEntries, const QByteArray& data, bool compress) {
        QByteArray stream = data;
        if (compress) {
            // qCompress puts the length before the zlib stream.
            stream = qCompress(data, 9).mid(4);
            dictionaryEntries += " /Filter /FlateDecode";
        }
        // /Length is taken after compression because it must count the stored bytes, not those of
        // `data`.
        return add("<< " + dictionaryEntries + " /Length " + QByteArray::number(stream.size()) + " >>",
                   stream, true);
    }
    // Reserves a number for an object added later with `set`.
    int reserve() { return add({}); }
    void set(int number, const QByteArray& body) { objects_[static_cast<std::size_t>(number - 1)] = body; }

    QByteArray bytes() const {
        QByteArray out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
        std::vector<qsizetype> offsets;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            // Noted before the object is appended, so it points at the object's number; the header
            // takes 15 bytes, so object 1 starts at 15.
            offsets.push_back(out.size());
            out += QByteArray::number(static_cast<int>(i + 1)) + " 0 obj\n" + objects_[i] + "\nendobj\n";
        }
        const qsizetype xref = out.size();
        out += "xref\n0 " + QByteArray::number(static_cast<int>(objects_.size() + 1)) +
               "\n0000000000 65535 f \n";
        // Readers find an entry by its fixed size of 20 bytes, hence the ten digits and the space
        // before the line end.
        for (const qsizetype at : offsets)
            out += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + QByteArray::number(static_cast<int>(objects_.size() + 1)) +
               " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::vector<QByteArray> objects_;
};

QByteArray ref(int number) { return QByteArray::number(number) + " 0 R"; }

// One page of `width` × `height` points drawing `content` with `resources`.
QByteArray onePage(int width, int height, const QByteArray& content, bool compress,
                   const std::function<QByteArray(PdfWriter&)>& resources = {}) {
    PdfWriter pdf;
    // Reserved before anything else, so these become 1, 2 and 3, and the trailer's root is the
    // catalogue. The contents become 4 and the callback's objects start at 5.
    const int catalogue = pdf.reserve(), pages = pdf.reserve(), page = pdf.reserve();
    const int contents = pdf.addStream({}, content, compress);
    const QByteArray resourceEntries = resources ? resources(pdf) : QByteArray();
    pdf.set(catalogue, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    pdf.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    pdf.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 " + QByteArray::number(width) +
                      " " + QByteArray::number(height) + "] /Resources << " + resourceEntries +
                      " >> /Contents " + ref(contents) + " >>");
    return pdf.bytes();
}

}  // namespace

QByteArray plainPdf(QColor colour, int width, int height) {
    const QByteArray fill = QByteArray::number(colour.redF()) + " " + QByteArray::number(colour.greenF()) +
                            " " + QByteArray::number(colour.blueF()) + " rg 0 0 " +
                            QByteArray::number(width) + " " + QByteArray::number(height) + " re f\n";
    return onePage(width, height, fill, false);
}

QByteArray nestedSavesPdf(int count) {
    return onePage(595, 842, QByteArray("q ").repeated(count) + "0 0 1 rg 0 0 10 10 re f\n", true);
}

QByteArray endlessFormsPdf(int depth) {
    return onePage(200, 200, "/F Do\n", false, [depth](PdfWriter& pdf) {
        // Built from the bottom up, as a form must name the number of the one below. The leaf is
        // object 5 and a depth of 8 ends at 13: the file grows by one form a level while the
        // drawing grows tenfold.
        int below = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]",
                                  "0.5 g 10 10 180 180 re f", false);
        for (int level = 0; level < depth; ++level)
            below = pdf.addStream(
                "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /F " +
                    ref(below) + " >> >>",
                QByteArray("/F Do ").repeated(10), false);
        return "/XObject << /F " + ref(below) + " >>";
    });
}

QByteArray largePicturePdf(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) row[x] = qRgb(x * 255 / width, y * 255 / height, 128);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 60);
    // 6000 × 4000 pixels give 600 × 400 points; the lower bound keeps a very wide picture from
    // getting a page of no height. An image is drawn in a unit square, which the `cm` matrix
    // stretches to the page.
    const int pageWidth = 600, pageHeight = std::max(1, 600 * height / width);
    const QByteArray content = "q " + QByteArray::number(pageWidth) + " 0 0 " +
                               QByteArray::number(pageHeight) + " 0 0 cm /Im Do Q\n";
    return onePage(pageWidth, pageHeight, content, false, [&](PdfWriter& pdf) {
        const int image =
            pdf.add("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height " +
                        QByteArray::number(height) +
                        " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                        QByteArray::number(jpeg.size()) + " >>",
                    jpeg, true);
        return "/XObject << /Im " + ref(image) + " >>";
    });
}

void writeBytes(const std::filesystem::path& file, const QByteArray& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.constData(), bytes.size());
}

}  // namespace orvane::testing
