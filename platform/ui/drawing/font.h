#pragma once

#include <QFont>
#include <string>

#include "platform/ui/core/geometry/geometry.h"
#include "platform/ui/core/geometry/log_font.h"

namespace platform {

// Registers the faces of the fonts-liberation package with the application,
// once; "Arial" and "MS Sans Serif" are drawn in Liberation Sans, so texts
// measure the same on every machine. Returns false when no face was found.
bool RegisterProgramFonts();

// The face that stands for a font name of the window code.
QString MappedFaceName(const std::string& face);

// A font made from a description. A negative height is the character
// height in pixels, a positive one the cell height (ascent plus descent).
class Font {
public:
    Font() = default;
    explicit Font(const LogFont& lf) { create(lf); }
    void create(const LogFont& lf);
    bool valid() const { return valid_; }
    const QFont& qfont() const { return font_; }
    const LogFont& description() const { return desc_; }
    // Ascent plus descent in pixels.
    int cellHeight() const;

private:
    QFont font_;
    LogFont desc_;
    bool valid_ = false;
};

// A description for a face at a size in tenths of a point, at the fixed 96
// pixels per inch of the drawing code.
LogFont LogFontFromPoints(const std::string& face, int tenthsOfPoint, int weight = 400);

} // namespace platform
