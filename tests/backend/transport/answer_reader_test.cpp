// Large answers are decoded on a thread of their own and come back on the event
// loop; this program has no network threads, so ThreadSanitizer sees only ours.
#include "app/backend/transport/answer_reader.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace nimbara::test {
namespace {

QByteArray envelopeWithText(qsizetype textBytes, char fill) {
    return QByteArray(R"({"code":0,"message":"ok","data":{"config":")") + QByteArray(textBytes, fill) + QByteArray(R"("}})");
}

QCoro::Task<> decodeInto(QByteArray body, std::shared_ptr<std::optional<AnswerBody>> out) {
    out->emplace(co_await AnswerReader::decode(200, QStringLiteral("application/json"), std::move(body)));
}

TEST(AnswerReaderThreads, LargeBodiesComeBackWholeOnTheLoopSmallOnesAtOnce) {
    auto small = std::make_shared<std::optional<AnswerBody>>();
    decodeInto(envelopeWithText(100, 's'), small);
    ASSERT_TRUE(small->has_value());  // no hop for a small body
    EXPECT_EQ((**small).object->at("data").at("config").get<std::string>(), std::string(100, 's'));

    // Several at once, each on its own thread.
    std::vector<std::shared_ptr<std::optional<AnswerBody>>> outs;
    const std::string letters = "abcdef";
    for (char c : letters) {
        outs.push_back(std::make_shared<std::optional<AnswerBody>>());
        decodeInto(envelopeWithText(AnswerReader::kOffLoopBytes + 1000, c), outs.back());
    }
    EXPECT_FALSE(outs.front()->has_value());  // not yet: decoded off the loop
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& out : outs)
            if (!out->has_value()) return false;
        return true;
    }));
    for (std::size_t i = 0; i < outs.size(); ++i) {
        const AnswerBody& body = **outs[i];
        ASSERT_TRUE(body.object);
        EXPECT_FALSE(body.failure);
        const std::string config = body.object->at("data").at("config").get<std::string>();
        EXPECT_EQ(config.size(), static_cast<std::size_t>(AnswerReader::kOffLoopBytes + 1000));
        EXPECT_EQ(config.front(), letters[i]);
    }

    // A large body that is not JSON fails there too.
    auto broken = std::make_shared<std::optional<AnswerBody>>();
    decodeInto(QByteArray(AnswerReader::kOffLoopBytes + 1, '{'), broken);
    ASSERT_TRUE(spinUntil([&] { return broken->has_value(); }));
    ASSERT_TRUE((**broken).failure);
    EXPECT_EQ((**broken).failure->code, 500);
}

}  // namespace
}  // namespace nimbara::test
