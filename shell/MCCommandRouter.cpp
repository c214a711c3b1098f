/*
 * Each call asks the Route callback for the current targets and stops at the first that answers;
 * ids in the unavailable set get a default state and never reach a target.
 */
#include "shell/MCCommandRouter.h"

bool MCCommandRouter::Execute(int id) const
{
    if (m_unavailable.count(id))
        return false;
    for (ICommandTarget* target : m_route())
        if (target && target->OnCommand(id))
            return true;
    return false;
}

MCCommandState MCCommandRouter::Update(int id) const
{
    return Update(id, m_route());
}

MCCommandState MCCommandRouter::Update(int id, const std::vector<ICommandTarget*>& route) const
{
    if (m_unavailable.count(id))
        return MCCommandState{};
    for (ICommandTarget* target : route) {
        if (target == nullptr)
            continue;
        // Each target gets a fresh, enabled state, so one that answers without touching it leaves
        // the command enabled.
        MCCommandState state;
        state.enabled = true;
        if (target->OnUpdateCommand(id, state))
            return state;
    }
    return MCCommandState{};
}

bool MCCommandRouter::Answers(int id) const
{
    for (ICommandTarget* target : m_route()) {
        MCCommandState state;
        if (target && target->OnUpdateCommand(id, state))
            return true;
    }
    return false;
}
