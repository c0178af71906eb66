/*
 * Holds either a value or a shared, immutable error; a null test on error_ tells the two apart.
 * New results are made through ok and err, since the constructors are private, and callers check
 * isOk or go through when before touching the content. Result<void> keeps just the error pointer.
 */
#pragma once
// Ok or Err: the value of every fallible call, never thrown.
#include "qx_mobile/utils/api_error.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qx {

using ApiErrorPtr = std::shared_ptr<const ApiError>;

template <class T> class Result {
public:
    static Result ok(T value) { return Result(std::move(value)); }
    static Result err(ApiError e) { return Result(std::make_shared<const ApiError>(std::move(e))); }
    // Hands a failure on unchanged: the same error object travels on.
    static Result err(ApiErrorPtr e) { return Result(std::move(e)); }

    bool isOk() const { return !error_; }
    bool isErr() const { return bool(error_); }
    // Valid on Ok only: on Err the optional is empty and reading it is undefined behaviour.
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    // Valid on Err only, as the pointer is null on Ok; errorPtr can be called either way.
    const ApiError& error() const { return *error_; }
    const ApiErrorPtr& errorPtr() const { return error_; }

    // Exactly one handler runs: onOk(value) for Ok, onErr(errorPtr) for Err.
    template <class OnOk, class OnErr> auto when(OnOk&& onOk, OnErr&& onErr) const
    {
        // The return type is deduced from both branches, so the two handlers must return exactly
        // the same type.
        if (error_)
            return onErr(error_);
        return onOk(*value_);
    }

private:
    explicit Result(T v)
        : value_(std::move(v))
    { }
    explicit Result(ApiErrorPtr e)
        : error_(std::move(e))
    { }
    std::optional<T> value_;
    ApiErrorPtr error_;
};

template <> class Result<void> {
public:
    // Success is a null error pointer.
    static Result ok() { return Result(ApiErrorPtr {}); }
    static Result err(ApiError e) { return Result(std::make_shared<const ApiError>(std::move(e))); }
    static Result err(ApiErrorPtr e) { return Result(std::move(e)); }

    bool isOk() const { return !error_; }
    bool isErr() const { return bool(error_); }
    const ApiError& error() const { return *error_; }
    const ApiErrorPtr& errorPtr() const { return error_; }

    template <class OnOk, class OnErr> auto when(OnOk&& onOk, OnErr&& onErr) const
    {
        if (error_)
            return onErr(error_);
        return onOk();
    }

private:
    explicit Result(ApiErrorPtr e)
        : error_(std::move(e))
    { }
    ApiErrorPtr error_;
};

} // namespace qx
