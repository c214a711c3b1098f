// Draws the toolbar and pane pictures at build time, so that start-up only copies pixels instead
// of parsing and drawing some seventy SVG files.
// Usage: render-pictures <output folder> <picture.svg>...
//
// Each <name>.svg becomes <output folder>/<name>.pic: the picture drawn at 16, 20, 24, 32 and 48
// pixels square (shell/ui/CommandIcons.cpp reads the same list), one after the other, each as
// premultiplied ARGB32 pixels in the build machine's byte order, row after row with no padding.
// The file is rewritten only when its bytes change, so that an unchanged picture rebuilds nothing.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace
{
const int kSides[] = {16, 20, 24, 32, 48};

bool Render(const QString& svg, QByteArray& pixels)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return false;
    for (int side : kSides) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        painter.end();
        for (int y = 0; y < side; ++y)
            pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(side) * 4);
    }
    return true;
}

bool WriteIfChanged(const QString& path, const QByteArray& bytes)
{
    QFile old(path);
    if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes)
        return true;
    old.close();
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: render-pictures <output folder> <picture.svg>...\n");
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const QString svg = QFile::decodeName(argv[i]);
        QByteArray pixels;
        if (!Render(svg, pixels)) {
            std::fprintf(stderr, "render-pictures: %s is no SVG picture that could be drawn\n", argv[i]);
            return 1;
        }
        const QString out = folder + QLatin1Char('/') + QFileInfo(svg).completeBaseName() + QStringLiteral(".pic");
        if (!WriteIfChanged(out, pixels)) {
            std::fprintf(stderr, "render-pictures: could not write %s\n", QFile::encodeName(out).constData());
            return 1;
        }
    }
    return 0;
}
