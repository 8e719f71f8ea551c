// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

/// @title A simple counter
contract Counter {
    uint256 public count = 0x10;
    address owner;
    event Increased(uint256 by);

    constructor() { owner = msg.sender; }

    /* increases the count */
    function increase(uint256 by) external returns (uint256) {
        require(by > 0 && by < 1_000, "too big\n");
        count += by;
        emit Increased(by);
        return count;
    }
}
