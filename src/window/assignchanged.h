#pragma once

// The window objects' setters: a property's field set only when the value differs, so that its NOTIFY signal is
// emitted only for a change (QML bindings would otherwise be evaluated again for nothing).
template <typename T> bool assignChanged(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
