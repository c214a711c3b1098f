#pragma once

#include "document/COrlinDICOMDoc.h"

#include <functional>
#include <set>
#include <vector>

// One stop on a command's route: handles the ids it knows and says so.
class ICommandTarget
{
public:
    virtual ~ICommandTarget() = default;
    // True when the id was handled here (the route then ends).
    virtual bool OnCommand(int id) = 0;
    // True when this target decides the id's state (the route then ends).
    virtual bool OnUpdateCommand(int id, MCCommandState& state) = 0;
};

// The document on the route: its own handlers, unchanged.
class MCDocumentTarget final : public ICommandTarget
{
public:
    explicit MCDocumentTarget(COrlinDICOMDoc* document = nullptr) : m_document(document) {}
    void SetDocument(COrlinDICOMDoc* document) { m_document = document; }
    bool OnCommand(int id) override { return m_document && m_document->OnCommand(id); }
    bool OnUpdateCommand(int id, MCCommandState& state) override
    {
        return m_document && m_document->OnUpdateCommand(id, state);
    }

private:
    COrlinDICOMDoc* m_document;
};

// Sends a command along the route of the moment: active view, its document, its child frame,
// the main frame, the application. The route is asked for again at every command, so it always
// follows the active window. A command nobody handles is disabled.
class MCCommandRouter
{
public:
    using Route = std::function<std::vector<ICommandTarget*>()>;

    explicit MCCommandRouter(Route route) : m_route(std::move(route)) {}

    bool Execute(int id) const;
    MCCommandState Update(int id) const;
    // The route of the moment, asked for once when many states are updated in a row.
    std::vector<ICommandTarget*> CurrentRoute() const { return m_route(); }
    MCCommandState Update(int id, const std::vector<ICommandTarget*>& route) const;
    // True when a target on the route of the moment answers the id's update (whatever its state).
    bool Answers(int id) const;
    // Ids whose dialog or window is not part of the program yet: disabled, never executed.
    void SetUnavailable(std::set<int> ids) { m_unavailable = std::move(ids); }

private:
    Route m_route;
    std::set<int> m_unavailable;
};
