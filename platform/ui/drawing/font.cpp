/*
 * Builds Qt fonts from LogFont descriptions, replacing the requested face with a Liberation family
 * and turning the signed height into a pixel size. Creating a font first registers the font files,
 * once per process, so that the mapped families can be found.
 */
#include "platform/ui/drawing/font.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <cmath>

#include "platform/ui/core/documents/codepage.h"

namespace platform {

bool RegisterProgramFonts() {
    // -1 means not tried yet; afterwards it counts the files loaded. A result of 0 is remembered
    // as well, so a failed search is not repeated.
    static int registered = -1;
    if (registered >= 0)
        return registered > 0;
    registered = 0;
    const char* folders[] = {"/usr/share/fonts/truetype/liberation",
                             "/usr/share/fonts/truetype/liberation2"};
    for (const char* f : folders) {
        QDir dir(QString::fromUtf8(f));
        for (const QString& name : dir.entryList(
                 {"LiberationSans*.ttf", "LiberationMono*.ttf", "LiberationSerif*.ttf"})) {
            if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0)
                ++registered;
        }
    }
    return registered > 0;
}

QString MappedFaceName(const std::string& face) {
    QString f = QString::fromUtf8(Utf8FromCp1252(face)).trimmed();
    QString lower = f.toLower();
    if (f.isEmpty() || lower == "arial" || lower == "ms sans serif" || lower == "helvetica" ||
        lower == "ms shell dlg" || lower == "system")
        return QStringLiteral("Liberation Sans");
    if (lower == "courier new" || lower == "courier" || lower == "fixedsys")
        return QStringLiteral("Liberation Mono");
    if (lower == "times new roman")
        return QStringLiteral("Liberation Serif");
    // Unknown faces fall back to the sans family too.
    return QStringLiteral("Liberation Sans");
}

void Font::create(const LogFont& lf) {
    RegisterProgramFonts();
    desc_ = lf;
    font_ = QFont(MappedFaceName(lf.faceName));
    font_.setStyleStrategy(QFont::NoAntialias);
    font_.setHintingPreference(QFont::PreferFullHinting);
    font_.setKerning(false);
    font_.setItalic(lf.italic != 0);
    font_.setUnderline(lf.underline != 0);
    font_.setStrikeOut(lf.strikeOut != 0);
    // Only two weights come out: 600 and above is bold, anything less normal.
    font_.setWeight(lf.weight >= 600 ? QFont::Bold : QFont::Normal);
    int h = lf.height;
    if (h == 0)
        h = -12;
    // A negative height is the character size in pixels, and 0 was turned into 12 pixels above.
    if (h < 0) {
        font_.setPixelSize(-h);
    } else {
        // A cell height: choose the size whose ascent plus descent is h.
        font_.setPixelSize(h);
        QFontMetrics m(font_);
        int cell = m.ascent() + m.descent();
        if (cell > 0 && cell != h) {
            // Scales by the measured cell: for h = 16 and a cell of 18, 256 / 18 rounds to 14. If
            // rounding still leaves the cell too tall, the size drops by one pixel.
            int px = std::max(1, static_cast<int>(std::lround(double(h) * h / cell)));
            font_.setPixelSize(px);
            QFontMetrics m2(font_);
            if (m2.ascent() + m2.descent() > h && px > 1)
                font_.setPixelSize(px - 1);
        }
    }
    valid_ = true;
}

int Font::cellHeight() const {
    QFontMetrics m(font_);
    return m.ascent() + m.descent();
}

LogFont LogFontFromPoints(const std::string& face, int tenthsOfPoint, int weight) {
    LogFont lf;
    // Converts at 96 dots per inch: 80 tenths are 10.67 pixels, stored as -11. The minus sign
    // makes create take it as a character size, not a cell height.
    lf.height = -static_cast<int>(std::lround(tenthsOfPoint * 96.0 / 720.0));
    lf.weight = weight;
    lf.faceName = face;
    return lf;
}

} // namespace platform
