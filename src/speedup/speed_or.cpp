// A node as an OR of AND cubes: one node per cube, each cube a tree of
// two-input ANDs that joins the earliest inputs first, and the cubes joined
// the same way.
#include "speedup/speed_int.h"

#include "foundation/util.h"
#include "network/node_algebra.h"
#include "network/substitute.h"
#include "network/sweep.h"

#include <algorithm>
#include <vector>

// Turns a node into two-input ANDs and complements by De Morgan: ab + cd becomes the complement of
// x'y', with x = ab and y = cd as nodes of their own. speed_or_decomp builds the cube nodes and
// hands them, then the root, to speed_and_decomp, which keeps joining the two earliest literals.
// The cubes must come before the root, because the root's join ranks them by the arrival times
// that their own decomposition stores. A node of fewer than two cubes goes straight to
// speed_and_decomp. Arrival times of the node's fanins must be available beforehand.
int speed_or_decomp(network_t *network, node_t *node, speed_param *sp) {
    if (node_num_cube(node) < 2) {
        if (!speed_and_decomp(network, node, sp, 0))
            SPEED_FAIL("speed_or", "Failed to decompose single cube");
        return 1;
    }
    // The node becomes the AND of the complemented cube nodes.
    std::vector<node_t *> cubes;
    // Constant 1 is the neutral start for the product. The node itself is replaced only after the
    // loop, since speed_cube_node still reads its cubes by index.
    node_t *function = node_constant(1);
    for (int i = 0; i < node_num_cube(node); i++) {
        node_t *cube = speed_cube_node(node, i);
        network_add_node(network, cube);
        cubes.push_back(cube);
        node_t *literal = node_literal(cube, 0);
        node_t *product = node_and(function, literal);
        node_free(literal);
        node_free(function);
        function = product;
    }
    node_replace(node, function);

    std::vector<node_t *> fanins(node->fanin, node->fanin + node->nin);
    for (node_t *cube : fanins)
        if (!speed_and_decomp(network, cube, sp, 0))
            SPEED_FAIL("speed_or", "Failed to decompose cube");
    // A one-literal cube needs no node: in a + bc, with x = a and y = bc, collapsing x turns the
    // root x'y' into a'y'. With explicit inverters wanted, such nodes stay.
    if (!sp->explicit_inverters) {
        for (node_t *cube : cubes) {
            if (cube->nin >= 2)
                continue;
            node_collapse(node, cube);
            if (node_num_fanout(cube) == 0)
                network_delete_node(network, cube);
        }
    }
    // The root is an AND of complements, so invert is 1 to make it the OR again.
    if (!speed_and_decomp(network, node, sp, 1))
        SPEED_FAIL("speed_or", "Failed to decompose node combining cubes ");
    return 1;
}

// Reads cube 0 alone, so the node must have at most one cube. With arrivals a = 3, b = 1, c = 2,
// the first pass joins b and c into j and leaves the node as aj.
int speed_and_decomp(network_t *network, node_t *node, speed_param *sp, int invert) {
    // Each pass joins the two earliest literals into a new node until at most
    // two are left.
    for (;;) {
        // Constants are settled before cube 0 is asked for, as constant 0 has no cube.
        if (node_num_literal(node) == 0) {
            if (invert)
                node_replace(node, node_not(node));
            speed_update_node_arrival(node, sp);
            return 1;
        }
        set_t cube = node_get_cube(node, 0);
        int count = 0;
        int first = -1, second = -1, first_phase = 0, second_phase = 0;
        double first_time = SPEED_HUGE, second_time = SPEED_HUGE;
        for (int i = 0; i < node->nin; i++) {
            // 2 is the plain literal and 1 the complemented one; with other values the fanin is
            // not in the cube.
            int v = node_get_literal(cube, i);
            if (v != 1 && v != 2)
                continue;
            count++;
            delay_time_t a = speed_node_arrival(node->fanin[i], sp);
            double t = std::max(a.rise, a.fall);
            int phase = v == 2 ? 1 : 0;
            // The old first moves down to second, so one scan finds both. The strict comparison
            // lets the lower fanin index win a tie.
            if (first < 0 || t < first_time) {
                second = first;
                second_time = first_time;
                second_phase = first_phase;
                first = i;
                first_time = t;
                first_phase = phase;
            } else if (second < 0 || t < second_time) {
                second = i;
                second_time = t;
                second_phase = phase;
            }
        }
        if (count < 3) {
            if (invert && count == 1) {
                node_replace(node, node_not(node));
            } else if (invert && count == 2) {
                // Complementing ab in place would give the two cubes a' + b'. The AND moves into a
                // new node instead, and this node becomes its inverter; the copy's arrival is set
                // first because the node's depends on it.
                node_t *copy = speed_detail::unnamed_dup(node);
                network_add_node(network, copy);
                speed_update_node_arrival(copy, sp);
                node_replace(node, node_literal(copy, 0));
            }
            speed_update_node_arrival(node, sp);
            return 1;
        }
        node_t *a = node_literal(node->fanin[first], first_phase);
        node_t *b = node_literal(node->fanin[second], second_phase);
        node_t *joined = node_and(a, b);
        node_free(a);
        node_free(b);
        network_add_node(network, joined);
        // The joined node competes in the next pass, so it needs its arrival now.
        speed_update_node_arrival(joined, sp);
        // Puts the joined node in place of its two literals, one literal fewer per pass: five
        // literals take three passes.
        if (!node_substitute(node, joined, 1))
            SPEED_FAIL("speed_and", "substitute failed in speed_and_decomp\n");
    }
}
