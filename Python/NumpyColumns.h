#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include <pybind11/numpy.h>

namespace ZeltoTouch::Python {

namespace py = pybind11;

// One field of every element as a numpy array of the field's own type (a signed 16-bit channel
// stays int16), so a notebook sees exactly the numbers the engine saw.
template <typename Element, typename Get>
py::array column(const std::vector<Element>& elements, Get get) {
    using Value = std::decay_t<std::invoke_result_t<Get, const Element&>>;
    py::array_t<Value> array(static_cast<py::ssize_t>(elements.size()));
    auto out = array.template mutable_unchecked<1>();
    for (size_t i = 0; i < elements.size(); ++i) out(static_cast<py::ssize_t>(i)) = get(elements[i]);
    return array;
}

// A field that is a fixed-size array (the channels of a frame) as one row per element.
template <typename Element, typename Get>
py::array rows(const std::vector<Element>& elements, Get get) {
    using Row = std::decay_t<std::invoke_result_t<Get, const Element&>>;
    using Value = typename Row::value_type;
    const auto width = static_cast<py::ssize_t>(std::tuple_size_v<Row>);
    py::array_t<Value> array({static_cast<py::ssize_t>(elements.size()), width});
    auto out = array.template mutable_unchecked<2>();
    for (size_t i = 0; i < elements.size(); ++i) {
        const Row row = get(elements[i]);
        for (py::ssize_t j = 0; j < width; ++j) out(static_cast<py::ssize_t>(i), j) = row[static_cast<size_t>(j)];
    }
    return array;
}

}  // namespace ZeltoTouch::Python
