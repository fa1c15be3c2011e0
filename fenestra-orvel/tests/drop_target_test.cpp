// The drop target of a shell window, driven directly through IDropTarget with
// a scripted data object (a real OLE drag needs a user holding the mouse).

#include <algorithm>
#include <cstring>

#include "fenestra-orvel/src/wrappers/win32/win32.hpp"

#include <shlobj.h>

#include "fenestra-orvel/src/win/testing.hpp"
#include "fenestra-orvel/tests/shell_fixture.hpp"

namespace fenestra::test {
namespace {

bool dead(const WindowHandle& handle) { return !handle.is_alive(); }

// Frees one medium's memory on its last release and counts the releases.
class MediumOwner final : public IUnknown {
public:
    // The counter is held by reference, so the data object that owns it must outlive each medium
    // it hands out.
    MediumOwner(HGLOBAL memory, int& released) : memory_(memory), released_(released) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (IsEqualIID(riid, IID_IUnknown)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        // At zero the memory goes, the counter rises and the object deletes itself. The count is
        // returned from the local copy because references_ no longer exists after the delete.
        if (left == 0) {
            GlobalFree(memory_);
            ++released_;
            delete this;
        }
        return left;
    }

private:
    // The first reference belongs to the medium's pUnkForRelease, so one ReleaseStgMedium brings
    // the count to zero.
    ULONG references_ = 1;
    HGLOBAL memory_;
    int& released_;
};

// A data object that offers a file list as CF_HDROP in global memory and builds a new block for
// each request. Tests create it as a local or a fixture member, so the reference calls return
// fixed numbers, delete nothing, and QueryInterface has no count to raise.
class ScriptedData final : public IDataObject {
public:
    explicit ScriptedData(std::vector<std::wstring> files, bool has_hdrop = true)
        : files_(std::move(files)), has_hdrop_(has_hdrop) {}

    // Counts refused requests too, while served counts only the filled media. A test finds a
    // leaked medium by comparing released with served.
    int get_data_calls = 0;
    int served = 0;
    int released = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
            *object = static_cast<IDataObject*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the test's stack
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        ++get_data_calls;
        // tymed is a bit mask in which a caller may name several media, so one bit is tested
        // instead of the whole value.
        if (!has_hdrop_ || format->cfFormat != CF_HDROP || (format->tymed & TYMED_HGLOBAL) == 0) {
            return DV_E_FORMATETC;
        }
        // Counts wide characters, with one terminator per name. The fixture's two names have 14
        // characters each, so the sum is 1 + 15 + 15 = 31.
        std::size_t units = 1;  // the list ends with an empty name
        for (const std::wstring& f : files_) {
            units += f.size() + 1;
        }
        units = std::max<std::size_t>(units, 2);  // an empty list is still double-null terminated
        // The zero fill provides the empty name that ends the list, because the loop below writes
        // only the names and their own terminators.
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + units * sizeof(wchar_t));
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        // pFiles is a byte offset from the start of the structure; the names follow directly
        // behind it.
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        auto* names = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
        for (const std::wstring& f : files_) {
            // The extra character copies the terminator of c_str(), which separates this name from
            // the next.
            std::memcpy(names, f.c_str(), (f.size() + 1) * sizeof(wchar_t));
            names += f.size() + 1;
        }
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        // With pUnkForRelease set, ReleaseStgMedium calls Release on that object and leaves
        // hGlobal alone. The memory is therefore freed once, by the owner, and the release can be
        // counted.
        medium->pUnkForRelease = new MediumOwner(memory, released);
        ++served;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    // A drop target that asked here before calling GetData would be told E_NOTIMPL, so these tests
    // need one that goes by the result of GetData.
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    std::vector<std::wstring> files_;
    bool has_hdrop_;
};

// Opens a recorded window at a fixed scale of 2 and fetches the drop target that belongs to it.
// The tests then call the target as OLE would during a drag, and read what reached the handler
// from the log.
class DropTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle = open_recorded(parent, log, options(400, 300, ScalePolicy::fixed(2.0)));
        hwnd = hwnd_of(handle);
        target = testing::drop_target_of(hwnd);
        ASSERT_TRUE(target);
    }
    void TearDown() override {
        // The test's reference to the target goes before the window is closed. The check below is
        // needed because a test may have closed the window itself.
        target.reset();
        if (handle.is_alive()) {
            handle.close();
            EXPECT_TRUE(dead(handle));
        }
    }
    // IDropTarget takes screen coordinates, so client pixels are converted with the window's
    // current place on the screen.
    POINTL screen(int client_x, int client_y) const {
        POINT p{client_x, client_y};
        ClientToScreen(hwnd, &p);
        return POINTL{p.x, p.y};
    }

    // Members are destroyed in reverse order: the target first, then the window handle, the log
    // and finally the parent window.
    ParentWindow parent;
    std::shared_ptr<HandlerLog> log = std::make_shared<HandlerLog>();
    WindowHandle handle;
    HWND hwnd = nullptr;
    win32::ComRef<IDropTarget> target;
    ScriptedData files{{L"C:\\music\\a.wav", L"C:\\Dir\\b \u00FC.txt"}};
    // The same two paths in UTF-8: the single wide character 00FC becomes the two bytes C3 BC.
    const DropData expected = DropData::with_files({"C:\\music\\a.wav", "C:\\Dir\\b \xC3\xBC.txt"});
};

TEST_F(DropTest, IsRegisteredWithOle) {
    // A second registration is refused only when the window already has a target, which proves
    // that opening the window registered one.
    EXPECT_EQ(RegisterDragDrop(hwnd, target.get()), DRAGDROP_E_ALREADYREGISTERED);
    void* unknown = nullptr;
    ASSERT_EQ(target->QueryInterface(IID_IUnknown, &unknown), S_OK);
    // A successful QueryInterface hands out a reference, which has to be given back here.
    static_cast<IUnknown*>(unknown)->Release();
    // Starts non-null so that the check below shows the failed query really cleared the pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(target->QueryInterface(IID_IDataObject, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST_F(DropTest, EnterReportsFilesPositionAndModifiers) {
    log->answer = accept_drop(DropEffect::Copy);
    // On entry this holds the effects the drag source allows; on return it holds the single effect
    // chosen from the handler's answer.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(target->DragEnter(&files, MK_CONTROL | MK_LBUTTON, screen(40, 80), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    const auto entered = log->mouse<mouse::DragEntered>();
    ASSERT_EQ(entered.size(), 1u);
    // Client pixels divided by the scale of 2: 40 becomes 20 and 80 becomes 40.
    EXPECT_EQ(entered[0].position, (Point{20.0, 40.0}));
    // The mask limits the comparison to Control and Shift, so other modifier bits cannot decide
    // the result.
    EXPECT_EQ(entered[0].modifiers & (Modifiers::Control | Modifiers::Shift), Modifiers::Control);
    EXPECT_EQ(entered[0].data, expected);
    // The medium was released; the paths were only read.
    EXPECT_EQ(files.served, 1);
    EXPECT_EQ(files.released, 1);
}

TEST_F(DropTest, OverLeaveAndDrop) {
    DWORD effect = 0;
    ASSERT_EQ(target->DragEnter(&files, 0, screen(0, 0), &effect), S_OK);
    ASSERT_EQ(target->DragOver(MK_SHIFT, screen(100, 50), &effect), S_OK);
    const auto moved = log->mouse<mouse::DragMoved>();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].position, (Point{50.0, 25.0}));
    EXPECT_EQ(moved[0].modifiers & (Modifiers::Control | Modifiers::Shift), Modifiers::Shift);
    EXPECT_EQ(moved[0].data, expected);
    EXPECT_EQ(files.get_data_calls, 1);  // moves reuse the entered data

    // Leaving ends the first drag, so the next DragEnter starts a new one and has to read the data
    // again.
    ASSERT_EQ(target->DragLeave(), S_OK);
    ASSERT_EQ(target->DragEnter(&files, 0, screen(0, 0), &effect), S_OK);
    ASSERT_EQ(target->Drop(&files, 0, screen(10, 12), &effect), S_OK);
    const auto dropped = log->mouse<mouse::DragDropped>();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].position, (Point{5.0, 6.0}));
    EXPECT_EQ(dropped[0].data, expected);
    EXPECT_EQ(log->mouse_kinds(),
              (std::vector<std::string>{"DragEntered", "DragMoved", "DragLeft", "DragEntered", "DragDropped"}));
    // Two enters and one drop each fetch a medium of their own; the move and the leave fetch none.
    EXPECT_EQ(files.served, 3);
    EXPECT_EQ(files.released, 3);
}

TEST_F(DropTest, AnswersGiveTheDropEffect) {
    struct Case {
        EventStatus status;
        DWORD effect;
    };
    const Case cases[] = {
        {accept_drop(DropEffect::Copy), DROPEFFECT_COPY},     {accept_drop(DropEffect::Move), DROPEFFECT_MOVE},
        {accept_drop(DropEffect::Link), DROPEFFECT_LINK},     {accept_drop(DropEffect::Scroll), DROPEFFECT_SCROLL},
        {EventStatus::Captured, DROPEFFECT_NONE},             {EventStatus::Ignored, DROPEFFECT_NONE},
    };
    DWORD effect = 0;
    // Opens the drag that the DragOver calls below continue. The answer is changed between moves,
    // so each move must ask the handler afresh.
    ASSERT_EQ(target->DragEnter(&files, 0, screen(0, 0), &effect), S_OK);
    for (const Case& c : cases) {
        log->answer = c.status;
        // A value that matches none of the expected effects, so an effect left unwritten fails the
        // comparison.
        effect = 0x55;
        ASSERT_EQ(target->DragOver(0, screen(1, 1), &effect), S_OK);
        EXPECT_EQ(effect, c.effect) << static_cast<int>(c.status);
    }
}

TEST_F(DropTest, NullDataObjectIsAnInvalidArgumentWithNoEffect) {
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->DragEnter(nullptr, 0, screen(0, 0), &effect), E_INVALIDARG);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->Drop(nullptr, 0, screen(0, 0), &effect), E_INVALIDARG);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    // A missing effect pointer is refused as well, although the data object is valid. The zero
    // count below shows that this happens before the data is read.
    EXPECT_EQ(target->DragEnter(&files, 0, screen(0, 0), nullptr), E_INVALIDARG);
    EXPECT_TRUE(log->events.empty());
    EXPECT_EQ(files.get_data_calls, 0);
}

TEST_F(DropTest, DragsWithoutFilesAreStillReported) {
    // The first object refuses the format, so nothing is served; the second serves a list with no
    // names. Both must reach the handler as a drag without data.
    ScriptedData text_only({}, false);
    ScriptedData no_files({});
    for (ScriptedData* data : {&text_only, &no_files}) {
        log->events.clear();
        DWORD effect = 0;
        ASSERT_EQ(target->DragEnter(data, 0, screen(0, 0), &effect), S_OK);
        const auto entered = log->mouse<mouse::DragEntered>();
        ASSERT_EQ(entered.size(), 1u);
        EXPECT_EQ(entered[0].data, DropData::none());
        // Holds as 0 and 0 for the refused format, and as 1 and 1 for the empty list.
        EXPECT_EQ(data->released, data->served);
    }
    EXPECT_EQ(no_files.served, 1);
}

TEST_F(DropTest, BusyHandlerGetsNoNestedDragEvents) {
    DWORD nested_effect = 0x55;
    HRESULT nested = E_FAIL;
    log->on_event = [&](Window&, const ShellEvent&) {
        // Only the first event makes the nested call. Without this condition a target that did let
        // the nested event through would recurse without end.
        if (log->events.size() == 1) {
            nested = target->DragOver(0, screen(2, 2), &nested_effect);
        }
        return accept_drop(DropEffect::Move);
    };
    DWORD effect = 0;
    ASSERT_EQ(target->DragEnter(&files, 0, screen(0, 0), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_MOVE));
    EXPECT_EQ(nested, S_OK);
    // The nested call succeeds but offers no drop, while the outer call above still returns the
    // handler's own answer, Move.
    EXPECT_EQ(nested_effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(log->events.size(), 1u);
    EXPECT_EQ(log->reentered, 0);
}

TEST_F(DropTest, HandlerFailureIsCaughtAtTheComBoundary) {
    ReportCapture reports;
    // The return type is spelled out because a body that only throws would be deduced as void.
    log->on_event = [](Window&, const ShellEvent&) -> EventStatus { throw std::runtime_error("drag failed"); };
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->DragEnter(&files, 0, screen(0, 0), &effect), E_UNEXPECTED);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    // The medium has to be given back even though the handler threw.
    EXPECT_EQ(files.released, files.served);
    EXPECT_NE(reports.text().find("[fenestra] panic in IDropTarget::DragEnter: drag failed"), std::string::npos)
        << reports.text();
    log->on_event = nullptr;
    EXPECT_EQ(target->DragOver(0, screen(0, 0), &effect), S_OK);  // not left busy
    EXPECT_EQ(log->mouse<mouse::DragMoved>().size(), 1u);
}

TEST_F(DropTest, WindowGoneAnswersUnexpected) {
    handle.close();
    ASSERT_TRUE(dead(handle));
    DWORD effect = DROPEFFECT_COPY;
    // The window no longer exists, so there is nothing to convert coordinates with and plain zeros
    // are passed. The target itself is still there because the fixture holds a reference to it.
    EXPECT_EQ(target->DragEnter(&files, 0, POINTL{0, 0}, &effect), E_UNEXPECTED);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(target->DragOver(0, POINTL{0, 0}, &effect), E_UNEXPECTED);
    EXPECT_EQ(target->DragLeave(), E_UNEXPECTED);
    EXPECT_EQ(target->Drop(&files, 0, POINTL{0, 0}, &effect), E_UNEXPECTED);
    // Both DragEnter and Drop must notice the missing window before they touch the data object.
    EXPECT_EQ(files.get_data_calls, 0);
}

}  // namespace
}  // namespace fenestra::test
