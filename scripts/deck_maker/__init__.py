"""make-deck's parts: the sides and shapes of a boundary, their elements, the conditions on
them, the exact functions, and the deck that results."""
