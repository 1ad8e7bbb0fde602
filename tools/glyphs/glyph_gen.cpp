// nimbara-glyph-gen: writes a C++ source with the outlines of the listed icon glyphs,
// taken out of the icon fonts, so that drawing them needs no font loaded.
//   nimbara-glyph-gen <fonts-dir> <list> <out.cpp>
// The list has one glyph a line: its style (solid or regular) and its code point in
// hex; '#' starts a comment. Outlines are in pixels at kReferenceSize px, y down from
// the baseline, with the glyph's advance and its face's ascent and descent.
#include <QFile>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRawFont>
#include <QTextStream>

#include <cstdio>
#include <map>

namespace {

// Faces are loaded at this pixel size, so coordinates, advance, ascent and descent share one unit:
// to draw at 24 px, multiply them all by 24 / 1000 = 0.024.
constexpr double kReferenceSize = 1000;

QString fontFile(const QString& dir, const QString& style) {
    if (style == QLatin1String("solid")) return dir + QStringLiteral("/fa-solid-900.ttf");
    if (style == QLatin1String("regular")) return dir + QStringLiteral("/fa-regular-400.ttf");
    // An empty path marks an unknown style; main reports it as a malformed list line.
    return {};
}

// Seven significant digits suit a float, and 'g' drops trailing zeros, so 512.0 is written as 512
// and 0.125 stays 0.125.
QString number(double v) { return QString::number(v, 'g', 7); }

}  // namespace

int main(int argc, char** argv) {
    // QRawFont works through the platform's font support, so the application object has to exist
    // before the first face is loaded.
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: nimbara-glyph-gen <fonts-dir> <list> <out.cpp>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QFile list(QString::fromLocal8Bit(argv[2]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "nimbara-glyph-gen: cannot read %s\n", argv[2]);
        return 1;
    }
    // Keyed by font path, so each file is loaded once however many lines name it.
    std::map<QString, QRawFont> faces;
    QString types;
    QString points;
    QString entries;
    int typeCount = 0;
    int pointCount = 0;
    int lineNumber = 0;
    while (!list.atEnd()) {
        // Blank and comment lines count too, so the number in an error message matches the list
        // file.
        ++lineNumber;
        const QString line = QString::fromUtf8(list.readLine()).section(u'#', 0, 0).trimmed();
        if (line.isEmpty()) continue;
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        bool ok = false;
        // value() yields an empty string for a missing field, so a line with one word leaves ok
        // false instead of reading out of range.
        const uint codePoint = fields.value(1).toUInt(&ok, 16);
        const QString file = fontFile(dir, fields.value(0));
        if (fields.size() != 2 || !ok || file.isEmpty()) {
            std::fprintf(stderr, "nimbara-glyph-gen: line %d: want \"solid|regular <hex code point>\"\n", lineNumber);
            return 1;
        }
        QRawFont& face = faces[file];
        // operator[] has just inserted an invalid face if the path is new. A font that fails to
        // load stays invalid and ends in the "no glyph" error below.
        if (!face.isValid()) face = QRawFont(file, kReferenceSize, QFont::PreferNoHinting);
        const char32_t ucs4 = codePoint;
        // Going through fromUcs4 turns a code point above U+FFFF into a surrogate pair, which
        // still maps to one glyph. Index 0 is the font's missing-glyph shape, hence the test for
        // it.
        const QList<quint32> glyphs = face.isValid() ? face.glyphIndexesForString(QString::fromUcs4(&ucs4, 1)) : QList<quint32>();
        if (glyphs.size() != 1 || glyphs.front() == 0) {
            std::fprintf(stderr, "nimbara-glyph-gen: line %d: no glyph %X in %s\n", lineNumber, codePoint, qPrintable(file));
            return 1;
        }
        const QPainterPath path = face.pathForGlyph(glyphs.front());
        const double advance = face.advancesForGlyphIndexes(glyphs).front().x();
        // All glyphs share the two arrays, and an entry stores where its run starts. After a first
        // glyph of 4 elements, the next has firstType 4 and firstPoint 8, as each element adds one
        // type and two coordinates.
        const int firstType = typeCount;
        const int firstPoint = pointCount;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            // The numbers are QPainterPath's own element types. A cubic curve takes three elements
            // in a row, one curve start and two data elements, so their order must be kept.
            types += QString::number(int(e.type)) + u',';
            points += number(e.x) + u',' + number(e.y) + u',';
            ++typeCount;
            pointCount += 2;
            if (typeCount % 32 == 0) types += u'\n';
            if (pointCount % 8 == 0) points += u'\n';
        }
        // The five-string arg() fills %1 to %5 in one pass; the three single calls then fill %6,
        // %7 and %8 in turn. Each entry ends in exactly one newline, which the outline count
        // relies on.
        entries += QStringLiteral("    {IconStyle::%1, 0x%2, %3, %4, %5, %6, %7, %8},\n")
                       .arg(fields[0], QString::number(codePoint, 16).toUpper(), number(advance), number(face.ascent()),
                            number(face.descent()))
                       .arg(firstType)
                       .arg(typeCount - firstType)
                       .arg(firstPoint);
    }
    // Opened only after the whole list has been read, so a bad line leaves an existing output file
    // untouched.
    QFile out(QString::fromLocal8Bit(argv[3]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "nimbara-glyph-gen: cannot write %s\n", argv[3]);
        return 1;
    }
    QTextStream s(&out);
    // The final 0 in the type and point arrays follows the last trailing comma and belongs to no
    // glyph; the entries' counts never reach it.
    s << "// Written by nimbara-glyph-gen from the icon fonts; not to be edited.\n"
      << "#include \"app/shell/ui/theme/icon_outlines.h\"\n\n"
      << "namespace nimbara::icon_outline_data {\n\n"
      << "const unsigned char kTypes[] = {\n" << types << "0};\n\n"
      << "const float kPoints[] = {\n" << points << "0};\n\n"
      << "const IconOutline kOutlines[] = {\n" << entries << "};\n\n"
      << "const int kOutlineCount = " << entries.count(u'\n') << ";\n\n"
      << "}  // namespace nimbara::icon_outline_data\n";
    return s.status() == QTextStream::Ok ? 0 : 1;
}
