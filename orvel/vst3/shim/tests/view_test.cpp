/*
 * Drives the editor view through its COM interface against a fake plug-in that records opens,
 * closes, sizes and scales. Views come from the instance's controller as raw counted pointers, so
 * the tests release them by hand. Much depends on order: a window attached before the instance is
 * ready is parked, then opened by setState or setActive, or dropped by removed() or release().
 * Other cases cover teardown in the wrong order, size arithmetic, a missing callback table and
 * which view's frame receives resize requests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "orvel/vst3/shim/globals.hpp"
#include "orvel/vst3/shim/shim.hpp"
#include "orvel/vst3/shim/tests/fake_host.hpp"
#include "orvel/vst3/shim/tests/fake_table.hpp"

namespace orvel_shim_test {
namespace {

namespace shim = orvel::vst3::shim;

// Turns a number into a window token. The assertions compare it by value, so it need not point at
// anything.
void* window(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

class ViewTest : public testing::Test {
protected:
    void SetUp() override {
        fake.install();
        inst = std::make_unique<Instance>(fake.descriptor.class_id);
    }
    abi::IPlugView* create() { return inst->controller()->createView(abi::ViewType::kEditor); }
    ShimHandle handle() const { return fake.live.at(0); }

    // Declared before inst so that it is destroyed after it: members go in reverse order, and
    // tearing down the instance still calls into the fake, which counts the destroy.
    FakePlugin fake;
    std::unique_ptr<Instance> inst;
};

TEST_F(ViewTest, NoViewWithoutAnEditor) {
    // The view factory asks the plug-in on each call, so changing the flag after SetUp is early
    // enough.
    fake.has_editor = false;
    EXPECT_EQ(create(), nullptr);
}

TEST_F(ViewTest, InterfacesAndCount) {
    abi::IPlugView* v = create();
    ASSERT_NE(v, nullptr);
    auto* scale = query<abi::IPlugViewContentScaleSupport>(v);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(query<abi::IPlugView>(scale), v);
    // COM identity: FUnknown asked for through the scale interface must be the same pointer as the
    // view's own.
    EXPECT_EQ(query<abi::FUnknown>(scale), static_cast<abi::FUnknown*>(v));
    // Starts non-null so that the check below proves a failed query clears the output.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(v->queryInterface(abi::IEditController::iid.data(), &out), abi::kNoInterface);
    EXPECT_EQ(out, nullptr);
    // Both interfaces share one count. The expected 2 is the creation reference plus this one, so
    // the successful query() calls above leave no net reference behind.
    EXPECT_EQ(scale->addRef(), 2u);
    EXPECT_EQ(v->release(), 1u);
    ASSERT_EQ(scale->setContentScaleFactor(1.5f), abi::kResultOk);
    EXPECT_EQ(fake.scales, std::vector<double>{1.5});
    EXPECT_EQ(v->release(), 0u);
}

TEST_F(ViewTest, PlatformTypes) {
    abi::IPlugView* v = create();
#if defined(_WIN32)
    EXPECT_EQ(v->isPlatformTypeSupported("HWND"), abi::kResultOk);
#else
    EXPECT_EQ(v->isPlatformTypeSupported("HWND"), abi::kResultFalse);  // no editor on this platform
#endif
    // The match is exact and case-sensitive, so "hwnd" is refused even where "HWND" is accepted.
    for (const char* type : {"X11EmbedWindowID", "NSView", "hwnd", ""}) {
        EXPECT_EQ(v->isPlatformTypeSupported(type), abi::kResultFalse) << type;
    }
    EXPECT_EQ(v->isPlatformTypeSupported(nullptr), abi::kResultFalse);
    v->release();
}

TEST_F(ViewTest, AttachmentWaitsUntilTheInstanceIsReady) {
    abi::IPlugView* v = create();
    ASSERT_EQ(v->attached(window(0x10), "HWND"), abi::kResultOk);
    EXPECT_TRUE(fake.opened.empty());
    MemoryStream empty;
    // An empty state is accepted and still makes the instance ready, which opens the parked
    // window.
    ASSERT_EQ(inst->component()->setState(&empty), abi::kResultOk);
    EXPECT_EQ(fake.opened, std::vector<void*>{window(0x10)});
    // Once ready, attaching opens at once.
    ASSERT_EQ(v->removed(), abi::kResultOk);
    EXPECT_EQ(fake.closes, 1);
    ASSERT_EQ(v->attached(window(0x20), "HWND"), abi::kResultOk);
    EXPECT_EQ(fake.opened.back(), window(0x20));
    v->release();
}

TEST_F(ViewTest, AttachedThenRemovedOpensNothingLater) {
    abi::IPlugView* v = create();
    v->attached(window(0x10), "HWND");
    v->removed();
    // Becoming ready would open the window if removed() had left it parked.
    inst->component()->setActive(1);
    EXPECT_TRUE(fake.opened.empty());

    // A window parked by a view that is then released is dropped too.
    Instance other(fake.descriptor.class_id);
    abi::IPlugView* w = other.controller()->createView("editor");
    w->attached(window(0x30), "HWND");
    w->release();
    other.component()->setActive(1);
    EXPECT_TRUE(fake.opened.empty());
    v->release();
}

TEST_F(ViewTest, ActivationOpensAParkedWindow) {
    abi::IPlugView* v = create();
    v->attached(window(0x10), "HWND");
    inst->component()->setActive(1);
    EXPECT_EQ(fake.opened, std::vector<void*>{window(0x10)});
    // A parked window is opened once; a repeated activation must not open it again.
    inst->component()->setActive(1);
    EXPECT_EQ(fake.opened.size(), 1u);
    v->release();
}

// Host faults that must still give the host its window back and leave no
// view pointing at a freed instance: the view released while attached, and
// the instance released while its views are still held.
TEST_F(ViewTest, TeardownOutOfOrderClosesTheEditorAndEmptiesTheViews) {
    // Activated first, so that attached() below opens the editor at once instead of parking the
    // window.
    inst->component()->setActive(1);
    abi::IPlugView* v = create();
    v->attached(window(0x10), "HWND");
    ASSERT_EQ(fake.opened.size(), 1u);
    EXPECT_EQ(v->release(), 0u);  // without removed()
    EXPECT_EQ(fake.closes, 1);

    abi::IPlugView* idle = create();  // never attached: its release closes nothing
    EXPECT_EQ(idle->release(), 0u);
    EXPECT_EQ(fake.closes, 1);

    abi::IPlugView* older = create();
    abi::IPlugView* newer = create();
    newer->attached(window(0x20), "HWND");
    ASSERT_EQ(fake.opened.size(), 2u);
    const int destroys = fake.destroys;
    // Both views outlive the instance here. From now on they hold no handle, so their calls give
    // fallback answers and reach no plug-in.
    inst.reset();
    EXPECT_EQ(fake.destroys, destroys + 1);
    abi::ViewRect rect{};
    EXPECT_EQ(newer->getSize(&rect), abi::kResultFalse);
    EXPECT_EQ(newer->removed(), abi::kResultOk);
    EXPECT_EQ(older->attached(window(0x30), "HWND"), abi::kResultOk);
    // Still 1 although the newer view had an open editor: the instance's teardown counts as a
    // destroy, and removed() on an emptied view has no handle to close.
    EXPECT_EQ(fake.closes, 1);
    EXPECT_EQ(fake.opened.size(), 2u);
    EXPECT_EQ(older->release(), 0u);
    EXPECT_EQ(newer->release(), 0u);
}

TEST_F(ViewTest, InputIsNotTakenThroughTheView) {
    abi::IPlugView* v = create();
    EXPECT_EQ(v->onWheel(1.0f), abi::kResultFalse);
    EXPECT_EQ(v->onKeyDown(u'a', 0, 0), abi::kResultFalse);
    EXPECT_EQ(v->onKeyUp(u'a', 0, 0), abi::kResultFalse);
    EXPECT_EQ(v->onFocus(1), abi::kResultFalse);
    v->release();
}

TEST_F(ViewTest, Sizes) {
    abi::IPlugView* v = create();
    // Four distinct non-zero values, so that an untouched rect can be told from a zeroed one.
    abi::ViewRect rect{1, 2, 3, 4};
    // Nothing written: no answer and the rect untouched.
    EXPECT_EQ(v->getSize(&rect), abi::kResultFalse);
    EXPECT_EQ(rect.right, 3);
    fake.editor_width = 800;
    fake.editor_height = 450;
    ASSERT_EQ(v->getSize(&rect), abi::kResultOk);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 800);
    EXPECT_EQ(rect.bottom, 450);
    EXPECT_EQ(v->getSize(nullptr), abi::kInvalidArgument);

    // An offset rect shows that extents are passed on, not corners: 610 - 10 = 600 and 310 - 10 =
    // 300.
    abi::ViewRect resized{10, 10, 610, 310};
    EXPECT_EQ(v->onSize(&resized), abi::kResultOk);
    // Zero and negative widths are acknowledged to the host but not passed on, so 600 x 300 stays
    // the single recorded size.
    abi::ViewRect flat{10, 10, 10, 300};
    abi::ViewRect inverted{10, 10, 5, 300};
    EXPECT_EQ(v->onSize(&flat), abi::kResultOk);
    EXPECT_EQ(v->onSize(&inverted), abi::kResultOk);
    EXPECT_EQ(v->onSize(nullptr), abi::kResultOk);
    EXPECT_EQ(fake.set_sizes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{600, 300}}));

    EXPECT_EQ(v->canResize(), abi::kResultOk);
    fake.can_resize = false;
    EXPECT_EQ(v->canResize(), abi::kResultFalse);

    // The rect is 20 x 20 at (5, 5). The expected corners mean that the plug-in raised it to 100 x
    // 50: 5 + 100 = 105 and 5 + 50 = 55.
    abi::ViewRect small{5, 5, 25, 25};
    ASSERT_EQ(v->checkSizeConstraint(&small), abi::kResultOk);
    EXPECT_EQ(small.right, 105);
    EXPECT_EQ(small.bottom, 55);
    // An empty rect comes back before the plug-in is asked; otherwise it would grow like the one
    // above.
    abi::ViewRect empty{5, 5, 5, 5};
    ASSERT_EQ(v->checkSizeConstraint(&empty), abi::kResultOk);
    EXPECT_EQ(empty.right, 5);
    EXPECT_EQ(empty.bottom, 5);
    EXPECT_EQ(v->checkSizeConstraint(nullptr), abi::kResultOk);
    v->release();
}

TEST_F(ViewTest, WithoutATableEverySizeOperationIsNeutral) {
    abi::IPlugView* v = create();
    // Takes the table away while the view is alive. The view looks it up again on each call, so
    // the change takes effect at once.
    shim::init(&fake.descriptor, nullptr, fake.entries.data(), 3);
    abi::ViewRect rect{};
    EXPECT_EQ(v->getSize(&rect), abi::kResultFalse);
    EXPECT_EQ(v->canResize(), abi::kResultFalse);
    // Answers success but does not park the window, which is why activation opens nothing once the
    // table is back.
    EXPECT_EQ(v->attached(window(1), "HWND"), abi::kResultOk);
    EXPECT_EQ(query<abi::IPlugViewContentScaleSupport>(v)->setContentScaleFactor(2.0f), abi::kResultFalse);
    fake.install();
    inst->component()->setActive(1);
    EXPECT_TRUE(fake.opened.empty());
    v->release();
}

TEST_F(ViewTest, ResizeRequestsGoToTheNewestViewsFrame) {
    abi::IPlugView* older = create();
    EXPECT_FALSE(shim::resize_view(handle(), 640, 480));  // no frame yet
    FakeFrame old_frame;
    older->setFrame(&old_frame);
    EXPECT_EQ(old_frame.refs, 1u);  // no reference taken
    ASSERT_TRUE(shim::resize_view(handle(), 640, 480));
    ASSERT_EQ(old_frame.requests.size(), 1u);
    EXPECT_EQ(old_frame.requests[0].right, 640);
    EXPECT_EQ(old_frame.requests[0].bottom, 480);
    EXPECT_EQ(old_frame.last_view, older);

    abi::IPlugView* newer = create();
    FakeFrame new_frame;
    // A refusing frame still receives the request, but its answer makes resize_view report false.
    new_frame.answer = abi::kResultFalse;
    newer->setFrame(&new_frame);
    // The older view is no longer the current one, so its release must not clear the instance's
    // pointer to the newer.
    older->release();  // leaves the newer one current
    EXPECT_FALSE(shim::resize_view(handle(), 100, 100));
    EXPECT_EQ(new_frame.requests.size(), 1u);
    EXPECT_EQ(old_frame.requests.size(), 1u);
    new_frame.answer = abi::kResultOk;
    EXPECT_TRUE(shim::resize_view(handle(), 100, 100));
    newer->release();
    // The current view is gone, so there is no frame left to ask.
    EXPECT_FALSE(shim::resize_view(handle(), 100, 100));
}

}  // namespace
}  // namespace orvel_shim_test
