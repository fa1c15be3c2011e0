// write_screenshot_png: the pixels are encoded in memory, given a pHYs chunk,
// written to a temporary file beside the target and renamed over it.

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "fenestra/utf.hpp"
#include "orvel/core/screenshot.hpp"

#ifdef _WIN32
#include "orvel/core/windows.hpp"
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace orvel {

namespace {

// 144 / 0.0254 is 5669.29; the chunk stores whole pixels per metre, so the fraction is dropped.
constexpr std::uint32_t kPixelsPerMetre = 5669;  // 144 dpi
constexpr std::array<std::uint8_t, 8> kPngSignature{137, 80, 78, 71, 13, 10, 26, 10};
// Sums to 33, the offset at which encode splices in pHYs: PNG wants IHDR first and pHYs ahead of
// the image data.
constexpr std::size_t kIhdrEnd = 8 + 4 + 4 + 13 + 4;  // signature, then the IHDR chunk

// Entry n is byte n put through eight shift steps, so crc32 can take a whole byte per lookup. For
// n = 128, seven plain shifts leave 1 and the eighth gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

// CRC-32 of PNG chunks (ISO 3309, reflected polynomial 0xEDB88320).
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    // The all-ones start makes leading zero bytes count; with the final inversion an empty input
    // gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        c = kCrcTable[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

// PNG stores integers with the high byte first, whatever the machine's order: 5669 (0x1625)
// becomes 0, 0, 0x16, 0x25. The caller provides four writable bytes.
void put_be32(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
}

// length, type, x and y pixels per unit, unit (1 = metre), CRC of type and data.
std::array<std::uint8_t, 21> phys_chunk() {
    std::array<std::uint8_t, 21> chunk{};
    // The length field counts the data alone: 4 + 4 + 1 = 9, out of 21 bytes with length, type and
    // CRC.
    put_be32(chunk.data(), 9);
    std::memcpy(chunk.data() + 4, "pHYs", 4);
    put_be32(chunk.data() + 8, kPixelsPerMetre);
    put_be32(chunk.data() + 12, kPixelsPerMetre);
    chunk[16] = 1;
    // Starts at the type (offset 4) and spans 4 + 9 = 13 bytes, ending just before the CRC's own
    // place at 17; the data must be filled in by now.
    put_be32(chunk.data() + 17, crc32(chunk.data() + 4, 13));
    return chunk;
}

[[noreturn]] void fail(std::string message) { throw std::runtime_error(std::move(message)); }

// stb allocates its result with malloc unless told otherwise, so free has to release it, not
// delete.
struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};

struct EncodedPng {
    std::vector<std::uint8_t> bytes;
    std::size_t header_size = 0;  // signature, IHDR and pHYs
};

// Checks the size, has stb build the whole PNG in memory, then copies it with pHYs inserted after
// IHDR. Bad input throws through fail before a file exists.
EncodedPng encode(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) {
        fail(fmt::format("Failed to write PNG header: invalid image size {}x{}", width, height));
    }
    // The encoder works in int: each filtered row is 4 * width + 1 bytes.
    const std::uint64_t stride = std::uint64_t{width} * 4;
    if ((stride + 1) * std::uint64_t{height} > static_cast<std::uint64_t>(INT_MAX)) {
        fail(fmt::format("Failed to write PNG header: image of {}x{} pixels is too large", width, height));
    }
    // Rows must be packed without padding: 100 x 50 pixels need 100 * 4 * 50 = 20000 bytes. The
    // encoder is given no buffer length, so a shorter span would be read past its end.
    if (pixels.size() != stride * height) {
        fail(fmt::format("Failed to write PNG data: expected {} bytes of RGBA pixels, got {}", stride * height,
                         pixels.size()));
    }
    int length = 0;
    // Owned at once, so the buffer is freed on return and when a check or allocation below throws.
    const std::unique_ptr<unsigned char, FreeDeleter> raw(
        stbi_write_png_to_mem(pixels.data(), static_cast<int>(stride), static_cast<int>(width),
                              static_cast<int>(height), 4, &length));
    if (!raw || length < 0) {
        fail("Failed to write PNG data: the encoder failed");
    }
    const auto size = static_cast<std::size_t>(length);
    const std::uint8_t* p = raw.get();
    // The size test goes first to keep both compares inside the buffer. The fixed split at byte 33
    // holds only if the first chunk is an IHDR with 13 (0x0d) data bytes.
    if (size < kIhdrEnd || std::memcmp(p, kPngSignature.data(), kPngSignature.size()) != 0 ||
        std::memcmp(p + 8, "\0\0\0\x0dIHDR", 8) != 0) {
        fail("Failed to write PNG header: the encoder wrote no IHDR chunk");
    }
    const std::array<std::uint8_t, 21> phys = phys_chunk();
    EncodedPng out;
    out.bytes.reserve(size + phys.size());
    out.bytes.insert(out.bytes.end(), p, p + kIhdrEnd);
    out.bytes.insert(out.bytes.end(), phys.begin(), phys.end());
    out.bytes.insert(out.bytes.end(), p + kIhdrEnd, p + size);
    out.header_size = kIhdrEnd + phys.size();
    return out;
}

// Gives each attempt in this process a new serial, so concurrent calls pick different temporary
// names.
constinit std::atomic<std::uint32_t> g_temp_counter{0};

// The target's directory part, separator included ("" for a bare name).
std::string_view directory_prefix(std::string_view path) {
#ifdef _WIN32
    const std::size_t sep = path.find_last_of("/\\:");
#else
    const std::size_t sep = path.find_last_of('/');
#endif
    // out/a.png gives out/ and a bare name gives an empty prefix, meaning the current directory.
    return sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
}

#ifdef _WIN32

using NativePath = std::wstring;
using NativeError = DWORD;

NativePath native_path(std::string_view utf8) {
    const std::u16string wide = fenestra::utf8_to_utf16(utf8);
    return NativePath(wide.begin(), wide.end());
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

std::string error_text(NativeError code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through this
    // argument, hence the cast of &buffer; LocalFree below releases it.
    const auto format = [&](DWORD language) {
        return FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
            language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    };
    DWORD n = format(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (n == 0) {
        n = format(0);
    }
    std::string text;
    if (n > 0 && buffer != nullptr) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            text.resize(static_cast<std::size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), bytes, nullptr, nullptr);
        }
    }
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    // System messages end in a full stop and a line break, which would split the text from the
    // error number appended below.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) {
        text = "unknown error";
    }
    return fmt::format("{} (os error {})", text, code);
}

// Owns the temporary file from create until rename_over. Calls go create, write, finish,
// rename_over; if the sequence stops early, the destructor closes and deletes the file. path_ is
// non-empty only while there is a file to delete.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        // Closing comes first: the file was opened without sharing, so it cannot be deleted while
        // the handle is open.
        close();
        if (!path_.empty()) {
            DeleteFileW(path_.c_str());
        }
    }

    // False with `error` set when the name exists already or cannot be made.
    bool create(NativePath path, NativeError& error) {
        // CREATE_NEW refuses an existing name, so no other file is overwritten; path_ is set only
        // after success, so none is deleted either.
        handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return false;
        }
        path_ = std::move(path);
        return true;
    }
    static bool name_taken(NativeError error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

    bool write(const std::uint8_t* data, std::size_t size, NativeError& error) {
        while (size > 0) {
            const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
            DWORD written = 0;
            if (!WriteFile(handle_, data, chunk, &written, nullptr)) {
                error = GetLastError();
                return false;
            }
            data += written;
            size -= written;
        }
        return true;
    }

    bool finish(NativeError& error) {
        // Closed here and not in the destructor so that a failure is reported; the rename also
        // needs the unshared handle gone.
        const bool ok = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        if (!ok) {
            error = GetLastError();
        }
        return ok;
    }

    bool rename_over(const NativePath& target, NativeError& error) {
        if (!MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            error = GetLastError();
            return false;
        }
        // The temporary name is gone, so the destructor has nothing left to delete.
        path_.clear();
        return true;
    }

private:
    void close() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    NativePath path_;
};

#else

using NativePath = std::string;
using NativeError = int;

NativePath native_path(std::string_view utf8) { return NativePath(utf8); }

std::uint32_t process_id() { return static_cast<std::uint32_t>(getpid()); }

std::string error_text(NativeError code) {
    return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        close();
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }

    bool create(NativePath path, NativeError& error) {
        // O_EXCL makes an existing name fail with EEXIST; the umask narrows mode 0666, and
        // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            error = errno;
            return false;
        }
        path_ = std::move(path);
        return true;
    }
    static bool name_taken(NativeError error) { return error == EEXIST; }

    bool write(const std::uint8_t* data, std::size_t size, NativeError& error) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error = errno;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool finish(NativeError& error) {
        const int rc = ::close(fd_);
        // Forgotten even if close failed, because the number may already belong to another file by
        // then.
        fd_ = -1;
        if (rc != 0) {
            error = errno;
            return false;
        }
        return true;
    }

    bool rename_over(const NativePath& target, NativeError& error) {
        // Replaces an existing target in one step, so a reader sees the old file or the complete
        // new one.
        if (std::rename(path_.c_str(), target.c_str()) != 0) {
            error = errno;
            return false;
        }
        path_.clear();
        return true;
    }

private:
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    int fd_ = -1;
    NativePath path_;
};

#endif

}  // namespace

void write_screenshot_png(std::string_view path, std::span<const std::uint8_t> pixels, std::uint32_t width,
                          std::uint32_t height) {
    if (const std::optional<fenestra::Utf8Error> bad = fenestra::validate_utf8(path)) {
        fail(fmt::format("Failed to create {}: the path is not UTF-8 ({})", path, fenestra::describe_utf8_error(*bad)));
    }
    // The system calls take NUL-terminated names, so an embedded NUL would cut the path short.
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        fail(fmt::format("Failed to create {}: not a valid file name", path));
    }
    // Encoded before the temporary file is created, so unusable pixels never touch the disk.
    const EncodedPng png = encode(pixels, width, height);

    const NativePath target = native_path(path);
    const std::string_view prefix = directory_prefix(path);
    TempFile file;
    NativeError error{};
    bool created = false;
    // Retries only name collisions, at most 64 times. For out/a.png, process 4321 and serial 0 the
    // name is out/.orvel-png-4321-0.tmp; sharing the target's directory keeps the rename within
    // one file system.
    for (int attempt = 0; attempt < 64 && !created; ++attempt) {
        const std::uint32_t serial = g_temp_counter.fetch_add(1, std::memory_order_relaxed);
        const std::string name = fmt::format("{}.orvel-png-{}-{}.tmp", prefix, process_id(), serial);
        created = file.create(native_path(name), error);
        if (!created && !TempFile::name_taken(error)) {
            break;
        }
    }
    if (!created) {
        fail(fmt::format("Failed to create {}: {}", path, error_text(error)));
    }
    if (!file.write(png.bytes.data(), png.header_size, error)) {
        fail(fmt::format("Failed to write PNG header: {}", error_text(error)));
    }
    // finish runs only once the data is written, and must succeed before the rename, or an
    // incomplete file could replace the target.
    if (!file.write(png.bytes.data() + png.header_size, png.bytes.size() - png.header_size, error) ||
        !file.finish(error)) {
        fail(fmt::format("Failed to write PNG data: {}", error_text(error)));
    }
    if (!file.rename_over(target, error)) {
        fail(fmt::format("Failed to create {}: {}", path, error_text(error)));
    }
}

}  // namespace orvel
