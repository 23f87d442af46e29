/**
 * The check a create dialog makes of its name field before it creates anything: the name it
 * saves (the field without leading or trailing "-"), or the refusal its error line shows.
 */
import { isNameAvailable } from '../../lib/core';
import { newNameProblem, trimHyphens } from '../../lib/names';

export type NewName = { name: string } | { refusal: string };

export async function checkNewName(typed: string, extension: string): Promise<NewName> {
  const name = trimHyphens(typed);
  if (name === '') return { refusal: 'Name is required' };
  const problem = newNameProblem(name, extension);
  if (problem) return { refusal: problem };
  if (!(await isNameAvailable(name))) return { refusal: 'Name already in use' };
  return { name };
}
