// A mutex, its scoped lock and a condition variable that Clang's thread
// safety analysis understands (-Wthread-safety): a field marked
// GUARDED_BY(m) may only be touched with `m` held, and a function marked
// REQUIRES(m) only be called with it held. Other compilers see plain
// std::mutex and std::condition_variable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define ROSTREL_TSA(x) __attribute__((x))
#else
#define ROSTREL_TSA(x)
#endif

#define CAPABILITY(x) ROSTREL_TSA(capability(x))
#define SCOPED_CAPABILITY ROSTREL_TSA(scoped_lockable)
#define GUARDED_BY(x) ROSTREL_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) ROSTREL_TSA(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) ROSTREL_TSA(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) ROSTREL_TSA(acquired_after(__VA_ARGS__))
#define REQUIRES(...) ROSTREL_TSA(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ROSTREL_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ROSTREL_TSA(release_capability(__VA_ARGS__))
#define EXCLUDES(...) ROSTREL_TSA(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS ROSTREL_TSA(no_thread_safety_analysis)

class CAPABILITY("mutex") Mutex {
public:
    void Lock() ACQUIRE() { m_.lock(); }
    void Unlock() RELEASE() { m_.unlock(); }
    // For the condition variable only.
    std::mutex& Native() { return m_; }

private:
    std::mutex m_;
};

// Holds a Mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& m) ACQUIRE(m) : lock_(m.Native()) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    // Lets go of the mutex for a while (slow work that needs no lock).
    void Unlock() RELEASE() { lock_.unlock(); }
    void Relock() ACQUIRE() { lock_.lock(); }

private:
    friend class CondVar;
    std::unique_lock<std::mutex> lock_;
};

// Waits release the lock and take it again before they return, so for the
// analysis the lock stays held throughout. Waits may end early: callers loop
// on their condition (written in the caller, where the analysis sees it).
class CondVar {
public:
    void Wait(MutexLock& lock) NO_THREAD_SAFETY_ANALYSIS { cv_.wait(lock.lock_); }
    template <class Clock, class Duration>
    void WaitUntil(MutexLock& lock, const std::chrono::time_point<Clock, Duration>& until)
        NO_THREAD_SAFETY_ANALYSIS {
        cv_.wait_until(lock.lock_, until);
    }
    void NotifyOne() { cv_.notify_one(); }
    void NotifyAll() { cv_.notify_all(); }

private:
    std::condition_variable cv_;
};
