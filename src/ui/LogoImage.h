#pragma once
// The program's logo, read through Qt's image readers.

#include <QImage>
#include <QString>

namespace vantor {

// The PNG file at `path`; a null image when it is missing, damaged, not a PNG, or
// wider or taller than 4096 pixels (the logo is 152 x 45). Nothing is allocated for
// an image over that limit, whatever its header claims.
QImage LoadLogo(const QString& path);

} // namespace vantor
