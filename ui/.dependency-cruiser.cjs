// The page's modules import one way, type-only imports counted: a circle
// fails `npm run lint`, and so does an action that imports what draws.
module.exports = {
  forbidden: [
    { name: 'no-circular', severity: 'error', from: {}, to: { circular: true } },
    {
      name: 'actions-draw-nothing',
      comment: 'The actions change the state; the components and views draw it.',
      severity: 'error',
      from: { path: '^src/actions/' },
      to: { path: '^src/(components|views)/' },
    },
  ],
  options: {
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
    doNotFollow: { path: 'node_modules' },
  },
};
