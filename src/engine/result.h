// The project's one result type: a value, or a French message meant for the user.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vm::engine {

// What a failing operation returns; converts into any Result<T>.
struct Failure {
    std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    // The alternatives are chosen by index, not by type, so that Result<std::string> works: index
    // 0 is then the value and index 1 the message.
    Result(const T& value) : data_(std::in_place_index<0>, value) {}
    Result(T&& value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : data_(std::in_place_index<1>, std::move(failure.message)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Check ok() first: on a failure std::get throws std::bad_variant_access, and so do the
    // operators built on value().
    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(data_); }

private:
    std::variant<T, std::string> data_;
};

// A variant cannot hold void, so success is the absence of a message. A failure with an empty
// message is still a failure.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : error_(std::move(failure.message)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only after ok() returned false: dereferencing the empty optional is undefined behaviour, not
    // an exception as in the general template.
    const std::string& error() const { return *error_; }

private:
    std::optional<std::string> error_;
};

inline Result<void> success() { return {}; }

}  // namespace vm::engine
