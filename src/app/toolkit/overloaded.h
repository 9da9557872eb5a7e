// One visitor made of several lambdas, for std::visit: shared by the toolkit and the
// runner above it.
#pragma once

namespace vm::toolkit {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace vm::toolkit
