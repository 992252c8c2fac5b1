/*
 * Provides the single compiled copy of BindableProperty for each value type listed, which the
 * header's extern template declarations tell other sources to link against; the two lists must
 * therefore stay in step.
 */
#include "core/BindableProperty.h"

namespace Quillan::Core {

template class BindableProperty<bool>;
template class BindableProperty<std::int8_t>;
template class BindableProperty<std::uint8_t>;
template class BindableProperty<char16_t>;
template class BindableProperty<std::int16_t>;
template class BindableProperty<std::uint16_t>;
template class BindableProperty<std::int32_t>;
template class BindableProperty<std::uint32_t>;
template class BindableProperty<std::int64_t>;
template class BindableProperty<std::uint64_t>;
template class BindableProperty<float>;
template class BindableProperty<double>;
template class BindableProperty<Decimal>;
template class BindableProperty<std::string>;

}  // namespace Quillan::Core
