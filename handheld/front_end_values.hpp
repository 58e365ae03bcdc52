// The values of the front ends' options, each entry's in a record of its own
// type: its options fill it and its maker reads it, so that the launcher's
// options record holds them without knowing their types, and a new front
// end's options need nothing of the launcher's.
#pragma once
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace hh {

class FrontEndValues {
public:
    FrontEndValues() = default;
    FrontEndValues(const FrontEndValues &other) {
        for (const auto &[type, held] : other.records_) records_.emplace(type, held->copy());
    }
    FrontEndValues &operator=(FrontEndValues other) {
        records_.swap(other.records_);
        return *this;
    }

    // The record of type Values, made with its defaults on first use.
    template <class Values>
    Values &of() {
        std::unique_ptr<Record> &held = records_[typeid(Values)];
        if (!held) held = std::make_unique<Held<Values>>();
        return static_cast<Held<Values> &>(*held).values;
    }

    // The record of type Values; its defaults when no option gave it a value.
    template <class Values>
    const Values &of() const {
        static const Values defaults{};
        auto found = records_.find(typeid(Values));
        return found == records_.end() ? defaults : static_cast<const Held<Values> &>(*found->second).values;
    }

private:
    // A record of our own rather than std::any: std::any's manager for a
    // type of ours would become a dynamic symbol of the program
    // (link.exports_only_the_handheld_calls).
    struct Record {
        virtual ~Record() = default;
        virtual std::unique_ptr<Record> copy() const = 0;
    };
    template <class Values>
    struct Held final : Record {
        Values values{};
        std::unique_ptr<Record> copy() const override { return std::make_unique<Held>(*this); }
    };
    std::map<std::type_index, std::unique_ptr<Record>> records_;
};

} // namespace hh
