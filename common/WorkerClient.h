// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The network client of a worker's job (the HTTP client TCurlHttp with the
// time limits of NetLimits, a service client, a download client): made on the
// worker thread when the job begins, broken off from any thread (the worker's
// StopJob) while it exists, freed on the worker thread when the job ends. A
// client made after the holder was broken off is broken off at once, so a
// stop that comes before the job has its client is not lost.
//
// Only the worker thread makes, uses and frees the client; other threads only
// call Abort.

#include <memory>
#include <mutex>
#include <utility>

template <class Client>
class TWorkerClient {
public:
    TWorkerClient() = default;
    TWorkerClient(const TWorkerClient &) = delete;
    TWorkerClient &operator=(const TWorkerClient &) = delete;

    // Worker thread: takes the job's client.
    Client &Make(std::unique_ptr<Client> client)
    {
        std::lock_guard g(FLock);
        FClient = std::move(client);
        if (FAborted && FClient)
            BreakOff(*FClient);
        return *FClient;
    }
    // Worker thread: the client, null before Make and after Release.
    Client *Get() const { return FClient.get(); }
    Client *operator->() const { return FClient.get(); }
    Client &operator*() const { return *FClient; }
    explicit operator bool() const { return FClient != nullptr; }

    // Any thread: ends the request under way and every later one.
    void Abort()
    {
        std::lock_guard g(FLock);
        FAborted = true;
        if (FClient)
            BreakOff(*FClient);
    }
    bool Aborted() const
    {
        std::lock_guard g(FLock);
        return FAborted;
    }

    // Worker thread, when the job ends: frees the client (outside the lock).
    void Release()
    {
        std::unique_ptr<Client> client;
        std::lock_guard g(FLock);
        client.swap(FClient);
    }

private:
    // What breaks a client off: Abort (HTTP), Stop (service) or Disconnect (download).
    static void BreakOff(Client &client)
    {
        if constexpr (requires { client.Abort(); })
            client.Abort();
        else if constexpr (requires { client.Stop(); })
            client.Stop();
        else
            client.Disconnect();
    }

    mutable std::mutex FLock;
    std::unique_ptr<Client> FClient;
    bool FAborted = false;
};
