#pragma once
// Circular doubly linked node lists with a sentinel (the list head).

namespace kel::synth::engine {

template <class Node>
void listInit(Node& head) {
    head.next = &head;
    head.previous = &head;
}

template <class Node>
bool listEmpty(const Node& head) {
    return head.next == &head;
}

template <class Node>
void listUnlink(Node& node) {
    node.previous->next = node.next;
    node.next->previous = node.previous;
    node.next = &node;
    node.previous = &node;
}

template <class Node>
void listAppend(Node& head, Node& node) {
    node.previous = head.previous;
    node.next = &head;
    head.previous->next = &node;
    head.previous = &node;
}

// Calls fn(node) for every node in order; fn may move the node it is given to another list.
template <class Node, class Fn>
void listForEach(Node& head, Fn fn) {
    for (Node* node = head.next; node != &head;) {
        Node* next = node->next;
        fn(*node);
        node = next;
    }
}

}  // namespace kel::synth::engine
