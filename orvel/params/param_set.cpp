/*
 * Serves parameter access by id over a table of references that the set does not own. bind must
 * run first: it stores the table and builds an index sorted by id, which find bisects. The by-id
 * calls go through find and then a ParamRef, which casts its untyped pointer back to the record
 * type its kind names. An unknown id gives an empty optional from a getter and no effect from a
 * setter. Whole-set calls walk the table in declaration order instead.
 */
#include "orvel/params/param_set.hpp"

#include <algorithm>
#include <cmath>

namespace orvel {

// The kind must match the type behind ptr_, which the converting constructors ensure. A
// default-built reference has a null pointer and must not be asked.
const ParamInfo& ParamRef::info() const {
    switch (kind_) {
        case Kind::Float: return static_cast<const FloatParam*>(ptr_)->info;
        case Kind::Enum: return static_cast<const EnumParam*>(ptr_)->info;
        case Kind::Bool: break;
    }
    return static_cast<const BoolParam*>(ptr_)->info;
}

double ParamRef::get_plain() const {
    switch (kind_) {
        case Kind::Float: return static_cast<const FloatParam*>(ptr_)->value();
        case Kind::Enum: return static_cast<double>(static_cast<const EnumParam*>(ptr_)->index());
        case Kind::Bool: break;
    }
    return static_cast<const BoolParam*>(ptr_)->value() ? 1.0 : 0.0;
}

void ParamRef::set_plain(double plain) const {
    switch (kind_) {
        case Kind::Float: static_cast<FloatParam*>(ptr_)->set_plain_clamped(plain); return;
        case Kind::Enum: static_cast<EnumParam*>(ptr_)->set_plain(plain); return;
        case Kind::Bool: static_cast<BoolParam*>(ptr_)->set_plain(plain); return;
    }
}

void ParamSet::bind(std::span<const ParamRef> refs, std::span<const std::uint32_t> meters) {
    refs_ = refs;
    meters_ = meters;
    by_id_.clear();
    by_id_.reserve(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (FloatParam* f = refs[i].as_float()) {
            // One counter serves the whole set; enum and bool records are not connected to it.
            f->set_change_counter(&float_changes_);
        }
        // Ids 30, 10, 20 give entries (30,0), (10,1), (20,2); after the sort id 20 sits in the
        // middle and still leads to refs_[2]. Ids are copied, so a later change to one would not
        // reach the index.
        by_id_.push_back(IndexEntry{refs[i].info().id, static_cast<std::uint32_t>(i)});
    }
    // Stable, so that with duplicate ids (rejected by check_unique_ids) the
    // first declared record still wins.
    std::stable_sort(by_id_.begin(), by_id_.end(),
                     [](const IndexEntry& a, const IndexEntry& b) { return a.id < b.id; });
}

const ParamRef* ParamSet::find(std::uint32_t id) const {
    const auto it = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                                     [](const IndexEntry& e, std::uint32_t value) { return e.id < value; });
    // lower_bound stops at the first id not below the wanted one, which may be a larger id, hence
    // the second test.
    if (it == by_id_.end() || it->id != id) {
        return nullptr;
    }
    return &refs_[it->index];
}

std::vector<ParamInfo> ParamSet::param_infos() const {
    std::vector<ParamInfo> infos;
    infos.reserve(refs_.size());
    for (const ParamRef& ref : refs_) {
        infos.push_back(ref.info());
    }
    return infos;
}

std::vector<std::uint32_t> ParamSet::meter_ids() const { return {meters_.begin(), meters_.end()}; }

std::optional<double> ParamSet::get_normalized(std::uint32_t id) const {
    const ParamRef* ref = find(id);
    if (ref == nullptr) {
        return std::nullopt;
    }
    return ref->info().range.normalize(ref->get_plain());
}

void ParamSet::set_normalized(std::uint32_t id, double normalized) {
    // Host and editor input never fails: a non-finite value leaves the
    // parameter unchanged.
    if (!std::isfinite(normalized)) {
        return;
    }
    const ParamRef* ref = find(id);
    if (ref == nullptr) {
        return;
    }
    ref->set_plain(ref->info().range.denormalize(normalized));
}

std::optional<double> ParamSet::get_plain(std::uint32_t id) const {
    const ParamRef* ref = find(id);
    if (ref == nullptr) {
        return std::nullopt;
    }
    return ref->get_plain();
}

void ParamSet::set_plain(std::uint32_t id, double plain) {
    if (!std::isfinite(plain)) {
        return;
    }
    const ParamRef* ref = find(id);
    if (ref != nullptr) {
        ref->set_plain(plain);
    }
}

std::optional<std::string> ParamSet::format_value(std::uint32_t id, double plain) const {
    const ParamRef* ref = find(id);
    if (ref == nullptr) {
        return std::nullopt;
    }
    switch (ref->kind()) {
        case ParamRef::Kind::Float:
            return format_param_value(ref->info(), plain);
        case ParamRef::Kind::Enum:
            return std::string(enum_label(ref->as_enum()->labels(), plain));
        case ParamRef::Kind::Bool:
            break;
    }
    // Exactly 0.5 reads as Off. The text describes the value passed in, not the stored one.
    return std::string(plain > 0.5 ? "On" : "Off");
}

void ParamSet::reset_smoothers() {
    for (const ParamRef& ref : refs_) {
        if (FloatParam* p = ref.as_float()) {
            // Takes the value held at this moment, so new values must be stored before this call.
            p->smoother.reset(p->value());
        }
    }
}

void ParamSet::set_sample_rate(double rate) {
    for (const ParamRef& ref : refs_) {
        if (FloatParam* p = ref.as_float()) {
            p->smoother.set_sample_rate(rate);
        }
    }
}

ParamIdsAndValues ParamSet::param_ids() const {
    ParamIdsAndValues out;
    out.ids.reserve(refs_.size());
    out.values.reserve(refs_.size());
    // Values are read one by one, not as a single snapshot.
    for (const ParamRef& ref : refs_) {
        out.ids.push_back(ref.info().id);
        out.values.push_back(ref.get_plain());
    }
    return out;
}

}  // namespace orvel
