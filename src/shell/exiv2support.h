#pragma once

// For the libraries that link Exiv2: its headers without the warnings of C++17 about std::auto_ptr, which Exiv2 0.27
// hands its images out in, and the one-time set-up of its XMP toolkit.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <QMutex>

#include <mutex>

// The XMP toolkit keeps global state: it is set up once, with a lock for every later use, before any thread
// reads or writes a picture's metadata.
inline void prepareExiv2()
{
    static QMutex xmpLock;
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize(
            [](void* data, bool lock) {
                QMutex* mutex = static_cast<QMutex*>(data);
                if (lock)
                    mutex->lock();
                else
                    mutex->unlock();
            },
            &xmpLock);
    });
}
