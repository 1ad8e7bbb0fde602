/*
 * Writes integers as digits into the segment's own buffer and joins segments into one string.
 */
#include "app/catalogue/message_segment.h"

namespace nimbara {

MessageSegment::MessageSegment(int number) : isNumber_(true) {
    // Unsigned arithmetic so that INT_MIN has a magnitude too.
    unsigned magnitude = number < 0 ? 0u - unsigned(number) : unsigned(number);
    // Fills the buffer from its end, lowest digit first; testing after the first pass gives 0 its
    // one digit.
    do {
        digits_[--start_] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0) digits_[--start_] = u'-';
}

QString composeMessage(std::initializer_list<MessageSegment> pieces) {
    qsizetype length = 0;
    for (const MessageSegment& piece : pieces) length += piece.view().size();
    QString out;
    out.reserve(length);
    for (const MessageSegment& piece : pieces) out.append(piece.view());
    return out;
}

}  // namespace nimbara
