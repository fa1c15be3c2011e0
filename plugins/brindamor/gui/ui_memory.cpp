/*
 * Keeps a hash map of type-erased values for each ImGui context, with the map's pointer held in
 * the UserData of a shutdown hook. The map is found by scanning the context's hooks for that
 * callback, and the same callback deletes it. Lookups never create a map, while the first store
 * does. Calls made with no current context throw std::logic_error.
 */
#include "plugins/brindamor/gui/ui_memory.hpp"

#include <imgui_internal.h>

#include <fmt/format.h>

#include <stdexcept>
#include <unordered_map>

namespace brindamor::gui {

namespace {

struct Memory {
    std::unordered_map<ImGuiID, detail::MemoryEntry> entries;
};

void free_memory(ImGuiContext*, ImGuiContextHook* hook) {
    delete static_cast<Memory*>(hook->UserData);
    hook->UserData = nullptr;
}

// The current context's memory, made on first use and freed by the
// context's shutdown hook.
Memory* context_memory(bool create) {
    ImGuiContext* const context = ImGui::GetCurrentContext();
    if (context == nullptr) {
        throw std::logic_error("the editor's memory is used outside a toolkit context");
    }
    for (ImGuiContextHook& hook : context->Hooks) {
        // The callback's address marks the hook as this map's own. A hook whose map is already
        // freed has null UserData and is passed over.
        if (hook.Type == ImGuiContextHookType_Shutdown && hook.Callback == &free_memory && hook.UserData != nullptr) {
            return static_cast<Memory*>(hook.UserData);
        }
    }
    if (!create) {
        return nullptr;
    }
    auto memory = std::make_unique<Memory>();
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = &free_memory;
    hook.UserData = memory.get();
    ImGui::AddContextHook(context, &hook);
    // Ownership is given up only once the hook is registered, so an exception before this point
    // still frees the map.
    return memory.release();
}

}  // namespace

namespace detail {

MemoryEntry* find_entry(ImGuiID key) {
    Memory* const memory = context_memory(false);
    if (memory == nullptr) {
        return nullptr;
    }
    const auto it = memory->entries.find(key);
    // The pointer stays good while other keys are added, since unordered_map does not move its
    // elements on a rehash.
    return it == memory->entries.end() ? nullptr : &it->second;
}

MemoryEntry& store_entry(ImGuiID key, std::type_index type, std::shared_ptr<void> value) {
    Memory* const memory = context_memory(true);
    auto [it, inserted] = memory->entries.insert_or_assign(key, MemoryEntry{type, std::move(value)});
    (void)inserted;
    return it->second;
}

void memory_type_mismatch(ImGuiID key) {
    throw std::logic_error(fmt::format("the editor memory key {:#x} is used with two types", key));
}

}  // namespace detail

ImGuiID memory_key(const char* text) { return ImHashStr(text); }

}  // namespace brindamor::gui
