#pragma once

// What the account pages' entrances must look like part-way and at their end.
#include "app/account/screens/common/fade_slide_effect.h"
#include "app/shell/ui/motion/screen_entrance_animations.h"

#include <QAbstractAnimation>
#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace nimbara::test {

// A fifth of the way in, `view` is partly faded in and still below its place (by at
// most a fifth of its height); at the end it paints as itself, without an effect.
inline void expectFadesAndSlidesUp(ScreenEntranceAnimations* entrance, QWidget* view) {
    ASSERT_TRUE(entrance);
    ASSERT_TRUE(view);
    QVariantAnimation* run = entrance->controller();
    run->setCurrentTime(run->duration() / 5);
    auto* effect = qobject_cast<FadeSlideEffect*>(view->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_GT(effect->opacity(), 0.0);
    EXPECT_LT(effect->opacity(), 1.0);
    EXPECT_GT(effect->offset().y(), 0.0);  // still below its place
    EXPECT_LE(effect->offset().y(), 0.2 * view->height() + 1e-9);
    run->setCurrentTime(run->duration());
    EXPECT_EQ(view->graphicsEffect(), nullptr);
}

// The page first shown comes without a slide; `showNext` brings `next`, which slides
// in from the right, partly faded, and then paints as itself.
inline void expectNextStepSlidesInFromTheRight(ScreenEntranceAnimations* slide, QWidget* next,
                                               const std::function<void()>& showNext) {
    ASSERT_TRUE(slide);
    ASSERT_TRUE(next);
    EXPECT_EQ(slide->controller()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(next->graphicsEffect(), nullptr);
    showNext();
    ASSERT_EQ(slide->controller()->state(), QAbstractAnimation::Running);
    slide->controller()->setCurrentTime(150);
    auto* effect = qobject_cast<FadeSlideEffect*>(next->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_GT(effect->offset().x(), 0.0);
    EXPECT_LT(effect->opacity(), 1.0);
    slide->controller()->setCurrentTime(600);
    EXPECT_EQ(next->graphicsEffect(), nullptr);
}

// `leave` runs the step's slide back from where it rests: half-way back the step is
// still there (`stepShown`), partly faded and part-way out to the right; only when
// the run has ended is it gone.
inline void expectStepLeavesBackwards(ScreenEntranceAnimations* slide, const std::function<QWidget*()>& stepView,
                                      const std::function<bool()>& stepShown, const std::function<void()>& leave) {
    ASSERT_TRUE(slide);
    QVariantAnimation* run = slide->controller();
    if (run->state() == QAbstractAnimation::Running) run->setCurrentTime(run->duration());  // in its place
    leave();
    ASSERT_EQ(run->state(), QAbstractAnimation::Running);
    EXPECT_EQ(run->direction(), QAbstractAnimation::Backward);
    run->setCurrentTime(run->duration() / 2);
    EXPECT_TRUE(stepShown());
    QWidget* view = stepView();
    ASSERT_TRUE(view);
    auto* effect = qobject_cast<FadeSlideEffect*>(view->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_GT(effect->offset().x(), 0.0);
    EXPECT_LT(effect->opacity(), 1.0);
    run->setCurrentTime(0);
    EXPECT_FALSE(stepShown());
}

}  // namespace nimbara::test
