#pragma once
// Typed objects kept beside one toolkit context, keyed by a toolkit id: the
// small per-widget values and the cached resources of a UI. An entry lives
// until it is removed or the context goes away.

#include <imgui.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace orvel::canvas {

class ContextMemory {
public:
    ContextMemory() = default;
    ContextMemory(const ContextMemory&) = delete;
    ContextMemory& operator=(const ContextMemory&) = delete;
    ~ContextMemory() { clear(); }

    // The entry of type T under `key`, or null.
    template <class T>
    T* find(ImGuiID key) noexcept {
        const auto it = entries_.find(Key{key, std::type_index(typeid(T))});
        return it == entries_.end() ? nullptr : &static_cast<Holder<T>&>(*it->second).value;
    }

    // Stores `value` under `key`, replacing an entry of the same type.
    template <class T>
    T& insert(ImGuiID key, T value) {
        auto holder = std::make_unique<Holder<T>>(std::move(value));
        T& out = holder->value;
        entries_.insert_or_assign(Key{key, std::type_index(typeid(T))}, std::move(holder));
        return out;
    }

    // The entry under `key`, made by `make()` when there is none.
    template <class T, class Make>
    T& get_or_insert_with(ImGuiID key, Make&& make) {
        if (T* found = find<T>(key)) {
            return *found;
        }
        return insert<T>(key, std::forward<Make>(make)());
    }

    // Removes the entry and answers its value.
    template <class T>
    std::optional<T> take(ImGuiID key) {
        const auto it = entries_.find(Key{key, std::type_index(typeid(T))});
        if (it == entries_.end()) {
            return std::nullopt;
        }
        std::optional<T> out(std::move(static_cast<Holder<T>&>(*it->second).value));
        entries_.erase(it);
        return out;
    }

    template <class T>
    void remove(ImGuiID key) {
        entries_.erase(Key{key, std::type_index(typeid(T))});
    }

    std::size_t size() const noexcept { return entries_.size(); }

    // Destroys every entry (in no particular order).
    void clear() noexcept {
        // An entry's destructor may look at the memory (a texture handle
        // freeing its texture does not), so the map is emptied first.
        auto entries = std::move(entries_);
        entries_.clear();
        entries.clear();
    }

private:
    struct Key {
        ImGuiID id;
        std::type_index type;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return std::hash<std::size_t>{}(k.type.hash_code() * 31u + k.id);
        }
    };
    struct Entry {
        virtual ~Entry() = default;
    };
    template <class T>
    struct Holder final : Entry {
        explicit Holder(T v) : value(std::move(v)) {}
        T value;
    };

    std::unordered_map<Key, std::unique_ptr<Entry>, KeyHash> entries_;
};

}  // namespace orvel::canvas
