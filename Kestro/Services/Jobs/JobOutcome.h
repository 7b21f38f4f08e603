#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "KestroCore/JobResult.h"
#include "KestroEngine/ListResult.h"
#include "KestroEngine/TestOperation.h"
#include "KestroEngine/TestResult.h"
#include "KestroEngine/WholeExtraction.h"
#include "KestroSupport/Url.h"

namespace kestro {

// What the work of one job hands back. Extractions, creations, splits and joins all return a `JobResult`; the
// kind tells them apart.
class JobOutcome {
public:
    enum class Kind { listed, extracted, created, tested, quickLookReady, split, joined };

    // The listing is shared from here on, so the flows that take it never copy it.
    static JobOutcome listed(ListResult listing) {
        return {Kind::listed, std::make_shared<const ListResult>(std::move(listing))};
    }
    static JobOutcome extracted(JobResult result) { return {Kind::extracted, std::move(result)}; }
    // Its listing is shared from here on, as a listed outcome's.
    static JobOutcome extractedWhole(WholeExtraction whole) {
        return {Kind::extracted, std::make_shared<const WholeExtraction>(std::move(whole))};
    }
    static JobOutcome created(JobResult result) { return {Kind::created, std::move(result)}; }
    static JobOutcome tested(TestResult result) { return {Kind::tested, std::move(result)}; }
    static JobOutcome testedWhole(TestOperation::Whole whole) {
        return {Kind::tested, std::make_shared<const TestOperation::Whole>(std::move(whole))};
    }
    static JobOutcome quickLookReady(Url url) { return {Kind::quickLookReady, std::move(url)}; }
    static JobOutcome split(JobResult result) { return {Kind::split, std::move(result)}; }
    static JobOutcome joined(JobResult result) { return {Kind::joined, std::move(result)}; }

    Kind kind() const { return kind_; }
    // The payload when the outcome is of that kind; null otherwise.
    const ListResult *listing() const { return sharedListing().get(); }
    SharedListing sharedListing() const {
        const auto *listing = std::get_if<SharedListing>(&payload_);
        return listing != nullptr ? *listing : nullptr;
    }
    const TestResult *testResult() const {
        if (const auto whole = wholeTest()) {
            return &whole->result;
        }
        return std::get_if<TestResult>(&payload_);
    }
    std::shared_ptr<const TestOperation::Whole> wholeTest() const {
        const auto *whole = std::get_if<std::shared_ptr<const TestOperation::Whole>>(&payload_);
        return whole != nullptr ? *whole : nullptr;
    }
    const Url *url() const { return std::get_if<Url>(&payload_); }
    std::shared_ptr<const WholeExtraction> wholeExtraction() const {
        const auto *whole = std::get_if<std::shared_ptr<const WholeExtraction>>(&payload_);
        return whole != nullptr ? *whole : nullptr;
    }
    // The `JobResult` of an outcome of exactly `expected` kind, so a flow never takes another flow's result.
    std::optional<JobResult> jobResult(Kind expected) const {
        if (kind_ != expected) {
            return std::nullopt;
        }
        if (const auto *result = std::get_if<JobResult>(&payload_)) {
            return *result;
        }
        if (const auto whole = wholeExtraction()) {
            return whole->result;
        }
        return std::nullopt;
    }

private:
    using Payload = std::variant<SharedListing, JobResult, TestResult, Url, std::shared_ptr<const WholeExtraction>,
                                 std::shared_ptr<const TestOperation::Whole>>;
    JobOutcome(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

} // namespace kestro
