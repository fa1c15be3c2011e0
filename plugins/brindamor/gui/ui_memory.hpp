#pragma once
// Values of any type kept per toolkit context under a fixed key, the editor's
// small memory between frames. They live as long as the current toolkit
// context and are freed with it; a new context (a reopened editor, a
// screenshot, a rebuilt renderer) starts with none.

#include <imgui.h>

#include <memory>
#include <typeindex>
#include <typeinfo>

namespace brindamor::gui {

namespace detail {

struct MemoryEntry {
    std::type_index type;
    std::shared_ptr<void> value;
};

// The entry under `key` in the current context, or null.
MemoryEntry* find_entry(ImGuiID key);
// Stores `value` under `key` in the current context, replacing an entry.
MemoryEntry& store_entry(ImGuiID key, std::type_index type, std::shared_ptr<void> value);
// Fatal programming error: a key used with two types.
[[noreturn]] void memory_type_mismatch(ImGuiID key);

}  // namespace detail

// The key of a fixed text.
ImGuiID memory_key(const char* text);

// The value under `key` in the current toolkit context, or null when absent.
template <class T>
T* find_value(ImGuiID key) {
    detail::MemoryEntry* entry = detail::find_entry(key);
    if (entry == nullptr) {
        return nullptr;
    }
    if (entry->type != std::type_index(typeid(T))) {
        detail::memory_type_mismatch(key);
    }
    return static_cast<T*>(entry->value.get());
}

// Stores a value under `key`, replacing one; answers the stored value.
template <class T>
T& store_value(ImGuiID key, T value) {
    detail::MemoryEntry* entry = detail::find_entry(key);
    if (entry != nullptr && entry->type != std::type_index(typeid(T))) {
        detail::memory_type_mismatch(key);
    }
    if (entry != nullptr) {
        T& stored = *static_cast<T*>(entry->value.get());
        stored = std::move(value);
        return stored;
    }
    detail::MemoryEntry& made =
        detail::store_entry(key, std::type_index(typeid(T)), std::make_shared<T>(std::move(value)));
    return *static_cast<T*>(made.value.get());
}

}  // namespace brindamor::gui
